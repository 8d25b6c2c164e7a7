// What every file output handler shares: the settings, the block buffer, converting
// the caller's floats and writing them, and reporting any loss. Derived handlers add
// the file's header and its completion.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tb_file_handler.h"
#include "tb_file_stream.h"
#include "tb_sample_codec.h"
#include "tb_tool_manager.h"

class TBBlockOutputHandler : public TBFileOutputHandler {
public:
    static constexpr uint32_t kDefaultBlockLength = 1024;

    ~TBBlockOutputHandler() override;

    const TBString& GetFileName() const override { return fileName_; }
    TBToolManager* GetToolManager() const override { return toolManager_; }

    // Accepted until the first frame is written: integers of 8, 16, 24 or 32 bits or
    // floats of 32 or 64 bits; speakers empty or one number 1..18 per channel, ascending.
    bool SetSettings(int32_t sampleRate, int32_t channels, const std::vector<int32_t>& speakers,
                     int32_t sampleFormat, int32_t bitsPerSample) override;
    // False until SetSettings succeeded.
    bool GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers, int32_t& reserved,
                     int32_t& bytesPerFrame, int32_t* sixth = nullptr) override;

    TBAudioDrain& operator<<(const float* source) override;
    bool Write(const float* source, uint32_t frames) override;
    bool SetBlockLength(uint32_t frames) override;
    uint32_t GetBlockLength() override { return blockLength_; }
    // False once a write failed, the file reached its size limit, or after Close().
    bool IsGood() override { return good_; }
    bool Close() override;
    uint64_t GetFramesWritten() override { return framesWritten_; }

protected:
    // Obtains the conversion tool and creates the file; throws naming `method`.
    TBBlockOutputHandler(const TBString& fileName, TBToolManager* toolManager, const char* method);

    // Written once, before the first sample (or at Close() for a file without samples).
    virtual bool writeHeader() { return true; }
    // Bytes of samples the file format can still describe.
    virtual uint64_t dataByteLimit() const { return UINT64_MAX; }
    // Completes the file after the last sample; the stream is closed afterwards.
    virtual bool finishFile() { return true; }
    // 8-bit samples stored unsigned with 128 as silence.
    virtual bool unsignedBytes() const { return false; }
    // The speakers GetSettings reports.
    virtual std::vector<int32_t> reportedSpeakers() const { return speakers_; }

    bool configured() const { return frameBytes_ != 0; }
    TBFileStream& file() { return file_; }
    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t channels() const { return channels_; }
    int32_t sampleFormat() const { return sampleFormat_; }
    uint32_t bits() const { return bits_; }
    uint32_t frameBytes() const { return frameBytes_; }
    // Channel-mask bits of the speakers (the first `channels` positions when none were given).
    uint32_t channelMask() const { return channelMask_; }
    uint64_t dataBytes() const { return dataBytes_; }

private:
    bool ensureBuffer();

    TBString fileName_;
    TBToolManager* toolManager_;
    TBFileStream file_;
    std::unique_ptr<TBDatatypeConversionTool> float2int_;
    bool good_ = true;
    bool closed_ = false;
    bool closeResult_ = false;
    bool started_ = false;
    uint32_t sampleRate_ = 0;
    uint32_t channels_ = 0;
    uint32_t channelMask_ = 0;
    int32_t sampleFormat_ = 0;
    uint32_t bits_ = 0;
    uint32_t frameBytes_ = 0;
    std::vector<int32_t> speakers_;
    uint32_t blockLength_ = kDefaultBlockLength;
    std::vector<uint8_t> buffer_;
    uint64_t dataBytes_ = 0;
    uint64_t framesWritten_ = 0;
};

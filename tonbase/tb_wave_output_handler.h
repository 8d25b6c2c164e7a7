// Writes interleaved floats (full scale +-1.0) to a WAV file: 8/16/24/32-bit integer
// or 32/64-bit float, WAVE_FORMAT_EXTENSIBLE with a channel mask beyond two channels
// (or when the speakers of one or two channels are not the usual ones).
//
//   auto* out = fs->CreateOutputHandler("six.wav", index);  // throws when it cannot create the file
//   out->SetSettings(48000, 6, {}, kTBSampleFormatInteger, 24);
//   out->Write(samples, frames);        // or SetBlockLength(n) and *out << block
//   bool ok = out->Close();             // sizes patched; false if anything was lost
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tb_file_handler.h"
#include "tb_file_stream.h"
#include "tb_tool_manager.h"

class TBGenericWaveFileOutputHandler : public TBFileOutputHandler {
public:
    static constexpr uint32_t kDefaultBlockLength = 1024;

    // Creates (or truncates) the file; throws TBFileException when it cannot be created
    // and TBException when the conversion tool cannot be obtained.
    TBGenericWaveFileOutputHandler(const TBString& strFileIdentifier, TBToolManager* toolManager);
    // Closes the file as Close() does.
    ~TBGenericWaveFileOutputHandler() override;

    const TBString& GetFileName() const override { return fileName_; }
    TBToolManager* GetToolManager() const override { return toolManager_; }

    // Accepted until the first frame is written. Speakers: empty for the first
    // `channels` positions, else one number 1..18 per channel in ascending order.
    bool SetSettings(int32_t sampleRate, int32_t channels, const std::vector<int32_t>& speakers,
                     int32_t sampleFormat, int32_t bitsPerSample) override;
    // False until SetSettings succeeded.
    bool GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers, int32_t& reserved,
                     int32_t& bytesPerFrame, int32_t* sixth = nullptr) override;

    TBAudioDrain& operator<<(const float* source) override;
    bool Write(const float* source, uint32_t frames) override;
    bool SetBlockLength(uint32_t frames) override;
    uint32_t GetBlockLength() override { return blockLength_; }
    // False once a write failed, the file reached the WAV size limit, or after Close().
    bool IsGood() override { return good_; }
    bool Close() override;
    uint64_t GetFramesWritten() override { return framesWritten_; }

private:
    bool configured() const { return blockAlign_ != 0; }
    bool ensureBuffer();
    bool writeHeader();
    uint32_t headerSize() const { return 12 + 8 + fmtSize() + (hasFact() ? 12 : 0) + 8; }
    // Non-PCM data carries a "fact" chunk with the frame count (RIFF rules; readers expect it).
    bool hasFact() const { return sampleFormat_ == kTBSampleFormatFloat; }
    uint32_t fmtSize() const;
    // Plain headers imply the speakers of one or two channels; anything else needs a mask.
    bool extensible() const { return channels_ > 2 || channelMask_ != (uint32_t(1) << channels_) - 1; }

    TBString fileName_;
    TBToolManager* toolManager_;
    TBFileStream file_;
    std::unique_ptr<TBDatatypeConversionTool> float2int_;
    bool good_ = true;
    bool closed_ = false;
    bool closeResult_ = false;
    bool headerWritten_ = false;
    uint32_t sampleRate_ = 0;
    uint32_t channels_ = 0;
    uint32_t channelMask_ = 0;
    int32_t sampleFormat_ = 0;
    uint32_t bits_ = 0;
    uint32_t blockAlign_ = 0;
    std::vector<int32_t> speakers_;
    uint32_t blockLength_ = kDefaultBlockLength;
    std::vector<uint8_t> buffer_;
    uint64_t dataBytes_ = 0;
    uint64_t framesWritten_ = 0;
};

// Reads a headerless file of interleaved little-endian samples. The layout is not in
// the file: it starts as 44100 Hz, two channels, 16-bit signed integers (CD audio) and
// is changed with SetSettings.
#pragma once
#include <cstdint>
#include <vector>

#include "tb_block_input_handler.h"
#include "tb_file_stream.h"

class TBGenericRAWFileInputHandler : public TBBlockInputHandler, public TBSettableConfiguration {
public:
    // Throws TBFileException when the file cannot be opened and TBException when the
    // tools or the default block buffer cannot be obtained.
    TBGenericRAWFileInputHandler(const TBString& strFileIdentifier, TBToolManager* toolManager);
    ~TBGenericRAWFileInputHandler() override;

    // Integer samples are signed (8-bit too); float samples are IEEE. Reading restarts at
    // frame 0. Speakers: empty, or one number 1..18 per channel in ascending order.
    bool SetSettings(int32_t sampleRate, int32_t channels, const std::vector<int32_t>& speakers,
                     int32_t sampleFormat, int32_t bitsPerSample) override;
    bool GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers, int32_t& reserved,
                     int32_t& bytesPerFrame, int32_t* sixth = nullptr) override;

protected:
    uint64_t totalFrames() const override { return uint64_t(fileSize_) / frameBytes_; }
    uint32_t frameBytes() const override { return frameBytes_; }
    uint32_t channelCount() const override { return channels_; }
    TBSampleLayout sampleLayout() const override { return layout_; }
    bool readFrames(void* destination, uint64_t byteOffset, uint32_t frames, uint32_t& framesRead) override;

private:
    TBFileStream file_;
    int64_t fileSize_ = 0;
    uint32_t sampleRate_ = 44100;
    uint32_t channels_ = 2;
    uint32_t frameBytes_ = 4;
    TBSampleLayout layout_;
    std::vector<int32_t> speakers_;
};

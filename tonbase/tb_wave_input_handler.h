// Reads a WAV file as blocks of interleaved samples (floats at full scale +-1.0).
#pragma once
#include <cstdint>
#include <vector>

#include "tb_block_input_handler.h"
#include "tb_wave_file.h"

class TBGenericWaveFileInputHandler : public TBBlockInputHandler {
public:
    // Opens the file; throws TBFileException when it is not a readable WAV file and
    // TBException when the tools or the default block buffer cannot be obtained.
    TBGenericWaveFileInputHandler(const TBString& strFileIdentifier, TBToolManager* toolManager);
    ~TBGenericWaveFileInputHandler() override;

    // True if the file is a WAV file this handler reads; `reason` receives why not.
    static bool IsWaveFile(const TBString& fileName, TBString* reason = nullptr);

    bool GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers, int32_t& reserved,
                     int32_t& bytesPerFrame, int32_t* sixth = nullptr) override;

    const TBWaveFile& GetWaveFile() const { return wave_; }

protected:
    uint64_t totalFrames() const override { return wave_.GetTotalFrames(); }
    uint32_t frameBytes() const override { return wave_.GetBlockAlign(); }
    uint32_t channelCount() const override { return wave_.GetChannels(); }
    TBSampleLayout sampleLayout() const override;
    bool readFrames(void* destination, uint64_t byteOffset, uint32_t frames, uint32_t& framesRead) override;

private:
    TBWaveFile wave_;
};

// Reads a WAV file as blocks of interleaved samples (floats at full scale +-1.0).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tb_file_handler.h"
#include "tb_tool_manager.h"
#include "tb_wave_file.h"

class TBGenericWaveFileInputHandler : public TBFileInputHandler {
public:
    static constexpr uint32_t kDefaultBlockLength = 1024;

    // Opens the file; throws TBFileException when it is not a readable WAV file and
    // TBException when the tools or the default block buffer cannot be obtained.
    TBGenericWaveFileInputHandler(const TBString& strFileIdentifier, TBToolManager* toolManager);
    ~TBGenericWaveFileInputHandler() override;

    // True if the file is a WAV file this handler reads; `reason` receives why not.
    static bool IsWaveFile(const TBString& fileName, TBString* reason = nullptr);

    const TBString& GetFileName() const override { return fileName_; }
    TBToolManager* GetToolManager() const override { return toolManager_; }

    bool Seek(uint32_t frameLow, uint32_t frameHigh) override;
    void GetFileSize(uint32_t& framesLow, uint32_t& framesHigh) override;
    uint32_t GetFramesRead() override { return framesRead_; }
    // Frames delivered since construction, over all reads.
    uint64_t GetTotalFramesDelivered() const { return framesDelivered_; }

    bool GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers, int32_t& reserved,
                     int32_t& bytesPerFrame, int32_t* sixth = nullptr) override;

    uint32_t ReadBytes(uint8_t* destination) override;
    TBAudioSource& operator>>(float* destination) override;
    TBAudioSource& operator>>(double* destination) override;
    // The integer forms are not offered by WAV reading: each clears the good flag.
    TBAudioSource& operator>>(int8_t* destination) override;
    TBAudioSource& operator>>(uint8_t* destination) override;
    TBAudioSource& operator>>(int16_t* destination) override;
    TBAudioSource& operator>>(uint16_t* destination) override;
    TBAudioSource& operator>>(int32_t* destination) override;
    TBAudioSource& operator>>(uint32_t* destination) override;
    TBAudioSource& operator>>(int64_t* destination) override;
    TBAudioSource& operator>>(uint64_t* destination) override;
    bool SetBlockLength(uint32_t frames) override;
    uint32_t GetBlockLength() override { return blockLength_; }
    bool IsGood() override { return good_; }

    const TBWaveFile& GetWaveFile() const { return wave_; }

private:
    // Reads the next block into the raw buffer; returns the whole frames read.
    uint32_t readBlock();
    template <typename Sample>
    TBAudioSource& readInto(Sample* destination);
    TBAudioSource& refuseRead();

    TBString fileName_;
    TBToolManager* toolManager_;
    TBWaveFile wave_;
    uint64_t readPosition_ = 0;  // bytes into the data chunk body, a whole number of frames
    bool good_ = true;
    uint32_t blockLength_ = 0;
    std::vector<uint8_t> rawBuffer_;
    uint32_t framesRead_ = 0;
    uint64_t framesDelivered_ = 0;
    std::unique_ptr<TBDatatypeConversionTool> int2float_;
    std::unique_ptr<TBDatatypeConversionTool> float2int_;
    std::unique_ptr<TBDatatypeConversionTool> int2int_;
    std::unique_ptr<TBByteSwapToolGeneric> byteSwap_;
};

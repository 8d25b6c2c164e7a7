// The block reading that every file input handler shares: a read position in whole
// frames, a block buffer, the good flag and the conversion to the caller's samples.
// Derived handlers say where the frames are and how they are stored.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tb_file_handler.h"
#include "tb_sample_codec.h"
#include "tb_tool_manager.h"

class TBBlockInputHandler : public TBFileInputHandler {
public:
    static constexpr uint32_t kDefaultBlockLength = 1024;

    ~TBBlockInputHandler() override;

    const TBString& GetFileName() const override { return fileName_; }
    TBToolManager* GetToolManager() const override { return toolManager_; }

    bool Seek(uint32_t frameLow, uint32_t frameHigh) override;
    void GetFileSize(uint32_t& framesLow, uint32_t& framesHigh) override;
    uint32_t GetFramesRead() override { return framesRead_; }
    // Frames delivered since construction, over all reads.
    uint64_t GetTotalFramesDelivered() const { return framesDelivered_; }

    uint32_t ReadBytes(uint8_t* destination) override;
    TBAudioSource& operator>>(float* destination) override;
    TBAudioSource& operator>>(double* destination) override;
    // Integer forms are not offered: each clears the good flag.
    TBAudioSource& operator>>(int8_t* destination) override;
    TBAudioSource& operator>>(uint8_t* destination) override;
    TBAudioSource& operator>>(int16_t* destination) override;
    TBAudioSource& operator>>(uint16_t* destination) override;
    TBAudioSource& operator>>(int32_t* destination) override;
    TBAudioSource& operator>>(uint32_t* destination) override;
    TBAudioSource& operator>>(int64_t* destination) override;
    TBAudioSource& operator>>(uint64_t* destination) override;
    // False for 0 or a block buffer beyond 1 GiB; the previous length then stays.
    bool SetBlockLength(uint32_t frames) override;
    uint32_t GetBlockLength() override { return blockLength_; }
    bool IsGood() override { return good_; }

protected:
    TBBlockInputHandler(const TBString& fileName, TBToolManager* toolManager);
    // Obtains the tools and the default block buffer once the frames are known;
    // throws TBException naming `method` on failure.
    void obtainTools(const char* method);
    // Back to frame 0 after the layout changed.
    void restart();

    virtual uint64_t totalFrames() const = 0;
    virtual uint32_t frameBytes() const = 0;
    virtual uint32_t channelCount() const = 0;
    virtual TBSampleLayout sampleLayout() const = 0;
    // Up to `frames` whole frames from `byteOffset`; false when nothing more can be read.
    virtual bool readFrames(void* destination, uint64_t byteOffset, uint32_t frames, uint32_t& framesRead) = 0;

private:
    uint32_t readBlock();
    template <typename Sample>
    TBAudioSource& readInto(Sample* destination);
    TBAudioSource& refuseRead();

    TBString fileName_;
    TBToolManager* toolManager_;
    uint64_t readPosition_ = 0;  // bytes into the sample data, a whole number of frames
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

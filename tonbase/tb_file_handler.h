// The file handler interfaces that the file subsystem creates and owns.
#pragma once
#include <cstdint>

#include "tb_interfaces.h"

class TBFileHandler : public TBInterfaceAccess {
public:
    ~TBFileHandler() override = default;
    virtual const TBString& GetFileName() const = 0;
};

class TBFileInputHandler : public TBFileHandler, public TBQueryableConfiguration, public TBAudioSource {
public:
    ~TBFileInputHandler() override = default;
    // Moves to a frame given as the low and high 32 bits of its 64-bit number; true
    // (and IsGood() true) when that frame exists.
    virtual bool Seek(uint32_t frameLow, uint32_t frameHigh) = 0;
    // The number of frames in the file as a 64-bit value in two halves.
    virtual void GetFileSize(uint32_t& framesLow, uint32_t& framesHigh) = 0;
    // Frames delivered by the last read.
    virtual uint32_t GetFramesRead() = 0;
};

class TBFileOutputHandler : public TBQueryableConfiguration,
                            public TBFileHandler,
                            public TBSettableConfiguration,
                            public TBAudioDrain {
public:
    ~TBFileOutputHandler() override = default;
    // Completes the file (sizes in the header) and closes it; false when anything
    // written since construction did not reach the file.
    virtual bool Close() = 0;
    virtual uint64_t GetFramesWritten() = 0;
};

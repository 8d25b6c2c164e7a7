// The abstract interfaces that Tonbase2 objects combine by multiple inheritance,
// and the two small records (version, subsystem status) that subsystems report.
#pragma once
#include <cstdint>
#include <vector>

#include "tb_exception.h"

class TBToolManager;

// Root of subsystems, tools and file handlers: deletion through any of them is safe.
class TBInterfaceAccess {
public:
    virtual ~TBInterfaceAccess() = default;
};

// Objects that obtained their tools from a tool manager.
class TBToolManagerClient {
public:
    virtual ~TBToolManagerClient() = default;
    virtual TBToolManager* GetToolManager() const = 0;
};

class TBQueryableConfiguration {
public:
    // Sample rate, channel count, speaker list (numbers 1..18 of the channel-mask bits
    // that are set; empty when the file names no speakers), a reserved word (always 0),
    // bytes per frame and, when `sixth` is given, the bits per sample.
    virtual bool GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers,
                             int32_t& reserved, int32_t& bytesPerFrame, int32_t* sixth = nullptr) = 0;
    virtual ~TBQueryableConfiguration() = default;
};

// Sample formats a writer may be asked for; the values are the WAV format tags.
enum TBSampleFormat : int32_t { kTBSampleFormatInteger = 1, kTBSampleFormatFloat = 3 };

class TBSettableConfiguration {
public:
    // `speakers` as GetSettings reports them (empty: the first `channels` speakers);
    // `sampleFormat` is a TBSampleFormat, `bitsPerSample` its width.
    virtual bool SetSettings(int32_t sampleRate, int32_t channels, const std::vector<int32_t>& speakers,
                             int32_t sampleFormat, int32_t bitsPerSample) = 0;
    virtual ~TBSettableConfiguration() = default;
};

// A source of interleaved audio delivered in blocks of GetBlockLength() frames.
// Every read fills a whole block; frames beyond the end of the data are zero, and
// the end of the data (or a failure) shows as IsGood() turning false.
class TBAudioSource : public TBToolManagerClient {
public:
    ~TBAudioSource() override = default;
    // One block of the source's bytes as stored; returns the number of bytes delivered.
    virtual uint32_t ReadBytes(uint8_t* destination) = 0;
    virtual TBAudioSource& operator>>(int8_t* destination) = 0;
    virtual TBAudioSource& operator>>(float* destination) = 0;   // full scale +-1.0
    virtual TBAudioSource& operator>>(double* destination) = 0;  // full scale +-1.0
    virtual TBAudioSource& operator>>(uint8_t* destination) = 0;
    virtual TBAudioSource& operator>>(int16_t* destination) = 0;
    virtual TBAudioSource& operator>>(uint16_t* destination) = 0;
    virtual TBAudioSource& operator>>(int32_t* destination) = 0;
    virtual TBAudioSource& operator>>(uint32_t* destination) = 0;
    virtual TBAudioSource& operator>>(int64_t* destination) = 0;
    virtual TBAudioSource& operator>>(uint64_t* destination) = 0;
    virtual bool SetBlockLength(uint32_t frames) = 0;
    virtual uint32_t GetBlockLength() = 0;
    virtual bool IsGood() = 0;
};

// A sink of interleaved audio taken in blocks of GetBlockLength() frames.
class TBAudioDrain : public TBToolManagerClient {
public:
    ~TBAudioDrain() override = default;
    virtual TBAudioDrain& operator<<(const float* source) = 0;  // full scale +-1.0
    // Any number of frames; false when not all of them were stored.
    virtual bool Write(const float* source, uint32_t frames) = 0;
    virtual bool SetBlockLength(uint32_t frames) = 0;
    virtual uint32_t GetBlockLength() = 0;
    virtual bool IsGood() = 0;
};

class TBVersion {
public:
    TBVersion(int32_t majorNumber, int32_t minorNumber, int32_t revisionNumber)
        : majorNumber(majorNumber), minorNumber(minorNumber), revisionNumber(revisionNumber) {}
    virtual ~TBVersion() = default;
    TBString ToString() const;
    int32_t majorNumber;
    int32_t minorNumber;
    int32_t revisionNumber;
};

class TBSubsystemStatus {
public:
    TBSubsystemStatus(int32_t typeId, TBVersion version, int32_t activeClients)
        : typeId(typeId), version(version), activeClients(activeClients) {}
    virtual ~TBSubsystemStatus() = default;
    // "status of subsystem" and one "-> name:\tvalue" line per field.
    TBString ToString() const;
    int32_t typeId;
    TBVersion version;
    int32_t activeClients;
};

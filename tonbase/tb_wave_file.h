// A RIFF/WAVE file opened for reading: format checks, derived sizes and frame reads.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tb_iff.h"

// Microsoft wave format tags (mmreg.h).
constexpr uint16_t kTBWaveFormatPcm = 0x0001;
constexpr uint16_t kTBWaveFormatIeeeFloat = 0x0003;
constexpr uint16_t kTBWaveFormatExtensible = 0xFFFE;

// The "fmt " chunk body as read into a zeroed area; fields follow WAVEFORMATEXTENSIBLE.
struct FormatRecord {
    static constexpr size_t kCapacity = 296;
    std::array<uint8_t, kCapacity> bytes{};
    uint16_t formatTag() const { return u16(0); }
    uint16_t channels() const { return u16(2); }
    uint32_t sampleRate() const { return u32(4); }
    uint32_t averageBytesPerSecond() const { return u32(8); }
    uint16_t blockAlign() const { return u16(12); }
    uint16_t bitsPerSample() const { return u16(14); }
    uint16_t extensionSize() const { return u16(16); }
    uint16_t validBitsPerSample() const { return u16(18); }
    uint32_t channelMask() const { return u32(20); }
    const uint8_t* subFormat() const { return bytes.data() + 24; }

private:
    uint16_t u16(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
};

class TBWaveFile {
public:
    TBWaveFile() = default;
    TBWaveFile(const TBWaveFile&) = delete;
    TBWaveFile& operator=(const TBWaveFile&) = delete;

    // Opens and checks the file; on failure GetLastError() says why.
    bool Open(const TBString& fileName);
    void Close();
    bool IsOpen() const { return open_; }
    // Read in order from a pipe (see TBFileStream): the frame count is only what the header
    // declares, and the data may end sooner.
    bool IsSequential() const { return iff_.IsSequential(); }
    const TBString& GetLastError() const { return lastError_; }

    const FormatRecord& GetFormat() const { return format_; }
    bool IsFloat() const { return float_; }
    bool IsExtensible() const { return format_.formatTag() == kTBWaveFormatExtensible; }
    uint32_t GetSampleWidth() const { return sampleWidth_; }  // bits
    uint32_t GetBlockAlign() const { return blockAlign_; }    // bytes per frame
    uint32_t GetChannels() const { return channels_; }
    uint32_t GetSampleRate() const { return sampleRate_; }
    uint64_t GetTotalSamples() const { return totalSamples_; }
    uint64_t GetTotalFrames() const { return totalFrames_; }
    double GetDuration() const { return duration_; }
    // Bytes of the data chunk that can be read: its size, or less when the file was cut short.
    uint64_t GetDataSize() const { return dataSize_; }

    // Reads up to `frames` frames from `byteOffset` into the data chunk. False when
    // nothing could be read or only part of a frame; `framesRead` counts whole frames.
    bool ReadFrames(void* destination, uint64_t byteOffset, uint32_t frames, uint32_t& framesRead);

private:
    bool fail(const char* reason);

    TBIFF iff_;
    const TBIFFChunk* data_ = nullptr;
    FormatRecord format_;
    bool open_ = false;
    bool float_ = false;
    uint32_t sampleWidth_ = 0;
    uint32_t blockAlign_ = 0;
    uint32_t channels_ = 0;
    uint32_t sampleRate_ = 0;
    uint64_t totalSamples_ = 0;
    uint64_t totalFrames_ = 0;
    uint64_t dataSize_ = 0;
    double duration_ = 0.0;
    TBString lastError_;
};

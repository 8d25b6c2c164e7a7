// Frame headers as the frame decoder reads them: validity, frame length, side-information size.
#pragma once
#include <stdint.h>

namespace velmora::l3 {

// Bits two headers of one stream share: sync word, version, layer, sampling-frequency index.
constexpr uint32_t kConstantFieldMask = 0xFFFE0C00u;

enum class MpegVersion : int32_t { Mpeg1 = 0, Mpeg2 = 1, Mpeg25 = 2 };

struct FrameHeader {
    uint32_t word = 0;
    MpegVersion version = MpegVersion::Mpeg1;
    int32_t layer = 3;             // 1, 2 or 3
    bool protectedByCrc = false;
    int32_t bitrateIndex = 0;
    int32_t bitrate = 0;           // bit/s
    int32_t sampleRateIndex = 0;   // 0..8: 44.1, 48, 32, 22.05, 24, 16, 11.025, 12, 8 kHz
    int32_t sampleRate = 0;        // Hz
    int32_t padding = 0;
    int32_t mode = 0;              // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t modeExtension = 0;
    int32_t channels = 2;
    int32_t granules = 2;          // 2 for MPEG-1, 1 for the lower sampling rates
    int32_t frameBytes = 0;        // header included
    int32_t sideInfoBytes = 0;     // Layer III only
    bool lowSamplingRate() const { return version != MpegVersion::Mpeg1; }
    int32_t samplesPerFrame() const { return layer == 1 ? 384 : (layer == 3 && lowSamplingRate()) ? 576 : 1152; }
};

// Largest frame: Layer III 320 kbit/s at 32 kHz with padding (144 * 320000 / 32000 + 1).
constexpr int32_t kMaxFrameBytes = 1441;

// Bit rate in bit/s of a bit-rate index (1..14) of MPEG-1 (Mpeg1) or the lower sampling rates,
// layer 1..3 (ISO/IEC 11172-3 and 13818-3 2.4.2.3); 0 for index 0 (free format), 15 or others.
int32_t bitrateOf(MpegVersion version, int32_t layer, int32_t bitrateIndex);

// False for anything that cannot start a frame: no sync word, reserved version, layer or
// sampling frequency, bitrate index 15, and free format (index 0), which this decoder does not
// support because its frame length cannot be derived from the header.
bool parseFrameHeader(uint32_t word, FrameHeader* out);

inline uint32_t readBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace velmora::l3

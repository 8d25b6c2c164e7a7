// Hand-made MPEG-1 Layer III byte streams for the frame decoder, analyser and handle tests.
#pragma once
#include <stdint.h>

#include <vector>

#include "frame_header.h"

namespace vtest {

// Hand-made MPEG-1 Layer III frames: a header (no CRC, no padding) and zero bytes.
// rateIndex 0 = 44100, 1 = 48000, 2 = 32000; bitrateIndex per ISO/IEC 11172-3 (9 = 128 kbit/s).
inline uint32_t mpeg1Header(int rateIndex, int bitrateIndex, bool mono) {
    return 0xFFFB0000u | uint32_t(bitrateIndex) << 12 | uint32_t(rateIndex) << 10 | (mono ? 0xC0u : 0u);
}
inline void putHeader(std::vector<uint8_t>& bytes, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(word >> (24 - 8 * i));
}
inline std::vector<uint8_t> mpeg1Frames(int frames, int rateIndex, int bitrateIndex, bool mono = false) {
    velmora::l3::FrameHeader h;
    if (!velmora::l3::parseFrameHeader(mpeg1Header(rateIndex, bitrateIndex, mono), &h)) return {};
    const size_t frameBytes = size_t(h.frameBytes);
    std::vector<uint8_t> bytes(frameBytes * size_t(frames), 0);
    for (int f = 0; f < frames; ++f) putHeader(bytes, frameBytes * size_t(f), mpeg1Header(rateIndex, bitrateIndex, mono));
    return bytes;
}

}  // namespace vtest

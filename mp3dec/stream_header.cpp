#include "stream_header.h"

namespace velmora {
namespace {

constexpr uint32_t kBitrateIndexBits = 0x0000F000u;

// Frame size = coefficient * bitrate / sample rate + padding, in slots (4 bytes for Layer I);
// ISO/IEC 11172-3 2.4.3.1, ISO/IEC 13818-3 2.4.3.1.
int32_t sizeCoefficient(const l3::FrameHeader& h) {
    if (h.layer == 1) return 12;
    return h.layer == 3 && h.lowSamplingRate() ? 72 : 144;
}
int32_t slotBytes(const l3::FrameHeader& h) { return h.layer == 1 ? 4 : 1; }

}  // namespace

uint32_t readBigEndian16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

bool parseStreamHeader(uint32_t word, l3::FrameHeader* out) {
    if ((word & kBitrateIndexBits) != 0) return l3::parseFrameHeader(word, out);
    // Every other field reads as with a fixed bit rate.
    if (!l3::parseFrameHeader(word | 0x00001000u, out)) return false;
    out->word = word;
    out->bitrateIndex = 0;
    out->bitrate = 0;
    out->frameBytes = 0;
    return true;
}

int32_t freeFormatBitrate(const l3::FrameHeader& h, int32_t frameBytes) {
    const int64_t slots = frameBytes / slotBytes(h) - h.padding;
    if (slots <= 0) return 0;
    return int32_t(slots * h.sampleRate / sizeCoefficient(h));
}

uint32_t id3v2TagBytes(const uint8_t* bytes, size_t length) {
    if (length < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
    // The size is a 28-bit "synchsafe" number: 7 bits per byte, high bit clear (ID3v2.4 3.1).
    if ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) return 0;
    const uint32_t body = uint32_t(bytes[6]) << 21 | uint32_t(bytes[7]) << 14 |
                          uint32_t(bytes[8]) << 7 | uint32_t(bytes[9]);
    const uint32_t footer = (bytes[5] & 0x10) ? 10 : 0;
    return 10 + body + footer;
}

}  // namespace velmora

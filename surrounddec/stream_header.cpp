/*
 * Decodes the 32-bit MPEG audio frame header into an MpegHeader: bit fields are masked out, mapped
 * through the bit-rate and sampling-rate tables, and combined into a frame length and sample
 * count. freeFormatBitrate inverts the same frame-size formula when the length is measured instead
 * of derived from the header. Separately, id3v2TagBytes reads the size of a leading ID3v2 tag so a
 * caller can skip to the audio.
 */
#include "stream_header.h"

namespace velmora {
namespace {

// Bit rates in kbit/s by index 0..14. ISO/IEC 11172-3 2.4.2.3 (MPEG-1) and ISO/IEC 13818-3
// 2.4.2.3 (lower sampling frequencies; MPEG-2.5 uses the same rows).
constexpr int16_t kBitrateMpeg1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
constexpr int16_t kBitrateLsf[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // Layers II and III
};
// Row chosen by version (1 to row 0, 2 to row 1, 25 to row 2); the column is the two-bit
// sampling-frequency index, whose value 3 is rejected before lookup.
constexpr int32_t kSampleRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

// Frame size = coefficient * bitrate / sample rate + padding, in slots (4 bytes for Layer I).
int32_t sizeCoefficient(const MpegHeader& h) {
    if (h.layer == 1) return 12;
    if (h.layer == 3 && h.version != 1) return 72;
    return 144;
}
int32_t slotBytes(const MpegHeader& h) { return h.layer == 1 ? 4 : 1; }

}  // namespace

// Most significant byte first, the order in which the header word appears in the stream.
uint32_t readBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t readBigEndian16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

bool parseMpegHeader(uint32_t word, MpegHeader* out) {
    // The top 11 bits must all be set to mark a frame sync.
    if ((word & 0xFFE00000u) != 0xFFE00000u) return false;
    const uint32_t versionBits = (word >> 19) & 3u;
    const uint32_t layerBits = (word >> 17) & 3u;
    const uint32_t bitrateIndex = (word >> 12) & 15u;
    const uint32_t rateIndex = (word >> 10) & 3u;
    // Version bits 01 and layer bits 00 are reserved, bitrate index 15 and rate index 3 are
    // forbidden; free format (bitrate index 0) is accepted.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return false;

    MpegHeader h;
    h.word = word;
    // Two-bit version field: 3 gives MPEG-1, 2 gives MPEG-2, 0 gives MPEG-2.5 (1 was rejected
    // above).
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    // Layer bits run backwards: 3 is Layer I, 2 Layer II, 1 Layer III.
    h.layer = int32_t(4 - layerBits);
    // The protection bit is active low: 0 means a CRC follows the header.
    h.crcProtected = ((word >> 16) & 1u) == 0;
    h.bitrateIndex = int32_t(bitrateIndex);
    const int16_t kbit = h.version == 1 ? kBitrateMpeg1[h.layer - 1][bitrateIndex]
                                        : kBitrateLsf[h.layer == 1 ? 0 : 1][bitrateIndex];
    h.bitrate = kbit * 1000;
    h.sampleRate = kSampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
    h.padding = int32_t((word >> 9) & 1u);
    h.channelMode = int32_t((word >> 6) & 3u);
    h.channels = h.channelMode == 3 ? 1 : 2;
    h.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 3 && h.version != 1) ? 576 : 1152;
    // Example: MPEG-1 Layer III at 128000 bit/s and 44100 Hz gives 144 * 128000 / 44100 = 417
    // bytes by integer division, 418 with padding. Free format yields 0 because the bitrate is
    // unknown.
    h.frameBytes = h.bitrate == 0
                       ? 0
                       : (sizeCoefficient(h) * h.bitrate / h.sampleRate + h.padding) * slotBytes(h);
    *out = h;
    return true;
}

int32_t freeFormatBitrate(const MpegHeader& h, int32_t frameBytes) {
    const int64_t slots = frameBytes / slotBytes(h) - h.padding;
    if (slots <= 0) return 0;
    // The 64-bit product keeps slots * sampleRate from overflowing; 417 slots of MPEG-1 Layer III
    // at 44100 Hz give 417 * 44100 / 144 = 127706 bit/s after truncation.
    return int32_t(slots * h.sampleRate / sizeCoefficient(h));
}

uint32_t id3v2TagBytes(const uint8_t* bytes, size_t length) {
    // Needs the full 10-byte header and the three marker bytes.
    if (length < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
    // The size is a 28-bit "synchsafe" number: 7 bits per byte, high bit clear (ID3v2.4 3.1).
    if ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) return 0;
    // Each size byte contributes 7 bits, so the body is at most 2^28 - 1 bytes.
    const uint32_t body = uint32_t(bytes[6]) << 21 | uint32_t(bytes[7]) << 14 |
                          uint32_t(bytes[8]) << 7 | uint32_t(bytes[9]);
    // Bit 0x10 of the flags byte marks a 10-byte footer after the body.
    const uint32_t footer = (bytes[5] & 0x10) ? 10 : 0;
    // Example: size bytes 00 00 02 01 give a body of 2 * 128 + 1 = 257, so the tag spans 267 bytes
    // without a footer.
    return 10 + body + footer;
}

}  // namespace velmora

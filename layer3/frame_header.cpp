/*
 * Turns a 32-bit header word into a FrameHeader: words that cannot start a frame are rejected, bit
 * rate and sampling rate come from the tables, and frame length and Layer III side-information
 * size are derived from them. bitrateOf does the bit-rate lookup for parseFrameHeader and for
 * other callers.
 */
#include "frame_header.h"

namespace velmora::l3 {
namespace {

// Bit rates in kbit/s, ISO/IEC 11172-3 2.4.2.3 and ISO/IEC 13818-3 2.4.2.3 (index 1..14).
constexpr int16_t kBitratesMpeg1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
// MPEG-2 and MPEG-2.5 share these rows, and Layers II and III share the second.
constexpr int16_t kBitratesLsf[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // Layers II, III
};
// Three rates per version in MpegVersion order, so sampleRateIndex is version * 3 + rate bits.
constexpr int32_t kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

}  // namespace

int32_t bitrateOf(MpegVersion version, int32_t layer, int32_t bitrateIndex) {
    // Free format (index 0), index 15 and layers outside 1..3 all give 0.
    if (layer < 1 || layer > 3 || bitrateIndex < 1 || bitrateIndex > 14) return 0;
    if (version == MpegVersion::Mpeg1) return kBitratesMpeg1[layer - 1][bitrateIndex] * 1000;
    return kBitratesLsf[layer == 1 ? 0 : 1][bitrateIndex] * 1000;
}

bool parseFrameHeader(uint32_t word, FrameHeader* out) {
    // All 11 sync bits must be set.
    if ((word & 0xFFE00000u) != 0xFFE00000u) return false;
    // Version bits: 3 is MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved; layer bits 0 are reserved, and
    // 4 - bits maps 1 to Layer III.
    const uint32_t versionBits = (word >> 19) & 3u;
    const uint32_t layerBits = (word >> 17) & 3u;
    const int32_t bitrateIndex = int32_t((word >> 12) & 15u);
    const int32_t rateBits = int32_t((word >> 10) & 3u);
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || bitrateIndex == 0 || rateBits == 3) return false;

    FrameHeader h;
    h.word = word;
    h.version = versionBits == 3 ? MpegVersion::Mpeg1 : versionBits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
    h.layer = 4 - int32_t(layerBits);
    // A protection bit of 0 means a CRC word follows the header.
    h.protectedByCrc = ((word >> 16) & 1u) == 0;
    h.bitrateIndex = bitrateIndex;
    // Example: MPEG-2 (1) with rate bits 1 gives index 4, 24000 Hz.
    h.sampleRateIndex = int32_t(h.version) * 3 + rateBits;
    h.sampleRate = kSampleRates[h.sampleRateIndex];
    h.padding = int32_t((word >> 9) & 1u);
    h.mode = int32_t((word >> 6) & 3u);
    h.modeExtension = int32_t((word >> 4) & 3u);
    h.channels = h.mode == 3 ? 1 : 2;
    const bool lsf = h.lowSamplingRate();
    h.granules = lsf ? 1 : 2;
    h.bitrate = bitrateOf(h.version, h.layer, bitrateIndex);
    if (h.layer == 1) {
        h.frameBytes = (12 * h.bitrate / h.sampleRate + h.padding) * 4;
    } else {
        // Layer III at the lower rates codes 576 samples a frame, half as many, so 72; e.g. 128
        // kbit/s at 44.1 kHz: 144 * 128000 / 44100 truncates to 417, plus padding.
        const int32_t slotsPerSecond = (h.layer == 3 && lsf) ? 72 : 144;
        h.frameBytes = slotsPerSecond * h.bitrate / h.sampleRate + h.padding;
    }
    if (h.layer == 3) h.sideInfoBytes = lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
    *out = h;
    return true;
}

}  // namespace velmora::l3

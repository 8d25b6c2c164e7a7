// Scalefactor bands and scalefactor coding of Layer III, for every sampling frequency of
// ISO/IEC 11172-3 and ISO/IEC 13818-3 (with the MPEG-2.5 extension): shared by the encoder, the
// frame decoder and the test parsers.
#pragma once
#include <stdint.h>

namespace velmora::l3 {

constexpr int32_t kLongBands = 22;   // scalefactor bands of a long block (the last carries none)
constexpr int32_t kShortBands = 13;  // per window of a short block (the last carries none)
constexpr int32_t kGranuleLines = 576;
constexpr int32_t kSubbands = 32;

struct SfbTable {
    int16_t longEdge[kLongBands + 1];
    int16_t shortEdge[kShortBands + 1];
};
// Indexed by FrameHeader::sampleRateIndex (0..8).
const SfbTable& sfbTable(int32_t sampleRateIndex);

// ISO/IEC 11172-3 Table B.6: pre-emphasis added to long-block scalefactors when preflag is set.
extern const uint8_t kPretab[kLongBands];
// ISO/IEC 11172-3 2.4.2.7: slen1 and slen2 by scalefac_compress.
extern const uint8_t kSlen[2][16];
// ISO/IEC 13818-3 Table 2.4.3.2 (nr_of_sfb_block): scalefactor counts of the four slen groups,
// by the six coding cases and by block kind (long, short, mixed).
extern const uint8_t kLsfSfbCounts[6][3][4];

}  // namespace velmora::l3

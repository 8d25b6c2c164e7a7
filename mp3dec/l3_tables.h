// Constant tables of Layer III decoding: the synthesis window and the derived tables (power law,
// gains, IMDCT kernels) computed once on first use. The stream's own tables are in layer3/.
#pragma once
#include <stdint.h>

#include "scalefactor_bands.h"

namespace velmora::l3 {

// Bits of the quantised magnitude range with linbits: 15 + 2^13 - 1.
constexpr int32_t kMaxQuantised = 15 + 8191;
// Quarter-step exponents of the requantisation gain, clamped to this range.
constexpr int32_t kGainMin = -420;
constexpr int32_t kGainMax = 60;

struct DerivedTables {
    float pow43[kMaxQuantised + 1];              // n^(4/3)
    float gain[kGainMax - kGainMin + 1];         // 2^(q/4)
    float imdctWindow[4][36];                    // by block type (2 holds the short window in 0..11)
    // 18-point DCT-IV through a 9-point complex DFT: pre-twiddle exp(-i pi (4k+1) / 72),
    // post-twiddle exp(-i pi m / 18), and the 3 x 3 twiddles exp(-2 pi i m k / 9).
    float dct18Pre[9][2];
    float dct18Post[9][2];
    float dft9Twiddle[3][3][2];
    float dct4x6[6][6];                          // cos(pi/24 (2n+1)(2k+1)), [k][n]
    float aliasCs[8];
    float aliasCa[8];
    float synthWindow[512];                      // ISO/IEC 11172-3 Table B.3 (D[i])
    float dctScale32[16], dctScale16[8], dctScale8[4], dctScale4[2], dctScale2[1];
    float isRatioLeft[7], isRatioRight[7];       // MPEG-1 intensity positions 0..6
    float lsfIntensity[2][32];                   // MPEG-2 intensity: scale^(pos) by intensity_scale
};
const DerivedTables& derivedTables();

}  // namespace velmora::l3

/*
 * Builds at compile time the long- and short-block band edges of all nine sampling rates as
 * running sums of the width tables, and hands them out by sampling-rate index. The scalefactor
 * coding tables (pre-emphasis, slen by scalefac_compress, and the lower-rate group counts) are
 * plain constant arrays beside them. Edge b is the first spectral line of band b, and the final
 * edge is the number of lines the bands cover.
 */
#include "scalefactor_bands.h"

namespace velmora::l3 {
namespace {

// Scalefactor band widths, ISO/IEC 11172-3 Table B.8 (44.1, 48, 32 kHz) and ISO/IEC 13818-3
// Table B.2 (22.05, 24, 16 kHz); the 11.025 and 12 kHz rates of the MPEG-2.5 extension share the
// 16 kHz widths, and 8 kHz doubles them.
constexpr uint8_t kLongWidths[9][kLongBands] = {
    {4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158},
    {4, 4, 4, 4, 4, 4, 6, 6, 6, 8, 10, 12, 16, 18, 22, 28, 34, 40, 46, 54, 54, 192},
    {4, 4, 4, 4, 4, 4, 6, 6, 8, 10, 12, 16, 20, 24, 30, 38, 46, 56, 68, 84, 102, 26},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 18, 22, 26, 32, 38, 46, 54, 62, 70, 76, 36},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {12, 12, 12, 12, 12, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 76, 90, 2, 2, 2, 2, 2},
};
constexpr uint8_t kShortWidths[9][kShortBands] = {
    {4, 4, 4, 4, 6, 8, 10, 12, 14, 18, 22, 30, 56},
    {4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66},
    {4, 4, 4, 4, 6, 8, 12, 16, 20, 26, 34, 42, 12},
    {4, 4, 4, 6, 6, 8, 10, 14, 18, 26, 32, 42, 18},
    {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 32, 44, 12},
    {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
    {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
    {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
    {8, 8, 8, 12, 16, 20, 24, 28, 36, 2, 2, 2, 26},
};

// Wraps the array so that a constexpr function can return all nine tables by value.
struct SfbTables {
    SfbTable t[9];
};
// edge[b + 1] = edge[b] + width[b]; for 44.1 kHz long blocks the first six bands of width 4 end at
// 24, and the seventh (width 6) runs from 24 to 30.
constexpr SfbTables makeSfbTables() {
    SfbTables s{};
    for (int r = 0; r < 9; ++r) {
        s.t[r].longEdge[0] = 0;
        for (int b = 0; b < kLongBands; ++b) s.t[r].longEdge[b + 1] = int16_t(s.t[r].longEdge[b] + kLongWidths[r][b]);
        s.t[r].shortEdge[0] = 0;
        for (int b = 0; b < kShortBands; ++b) s.t[r].shortEdge[b + 1] = int16_t(s.t[r].shortEdge[b] + kShortWidths[r][b]);
    }
    return s;
}
constexpr SfbTables kSfbTables = makeSfbTables();
// Checks two of the sums: 576 granule lines for the 44.1 kHz long edges, 192 lines per window for
// the 8 kHz short edges.
static_assert(kSfbTables.t[0].longEdge[kLongBands] == 576 && kSfbTables.t[8].shortEdge[kShortBands] == 192);

}  // namespace

// Only bands 11 to 20 get a non-zero boost.
const uint8_t kPretab[kLongBands] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Row 0 is slen1 and row 1 slen2; scalefac_compress 9 gives slen1 2 and slen2 2.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// A group count of 0 means no scalefactors. In every case the four counts sum to 21 for long
// blocks, 36 for short blocks (12 bands by 3 windows) and 33 for mixed blocks.
const uint8_t kLsfSfbCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

const SfbTable& sfbTable(int32_t sampleRateIndex) {
    // An index outside 0..8 falls back to the 44.1 kHz table instead of indexing past the array.
    if (sampleRateIndex < 0 || sampleRateIndex > 8) sampleRateIndex = 0;
    return kSfbTables.t[sampleRateIndex];
}

}  // namespace velmora::l3

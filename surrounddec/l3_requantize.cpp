/*
 * Turns the quantised integers of one granule and channel into scaled spectral values. Each line's
 * magnitude is looked up in a |q|^(4/3) table and multiplied by a gain taken from a table indexed
 * in quarter steps. Long-block bands are scaled first up to longEnd, then short-block bands window
 * by window, and every line from codedEnd on is zeroed.
 */
#include "l3_requantize.h"

#include <string.h>

namespace velmora::l3 {
namespace {

// Clamps the exponent into [kGainMin, kGainMax] so the table index stays in range; gains outside
// it saturate to the table's end values.
inline float gainFor(int32_t quarterSteps) {
    if (quarterSteps < kGainMin) quarterSteps = kGainMin;
    if (quarterSteps > kGainMax) quarterSteps = kGainMax;
    return derivedTables().gain[quarterSteps - kGainMin];
}

inline void scaleLines(const int32_t* q, float* xr, int32_t from, int32_t to, float scale, const float* pow43) {
    for (int32_t i = from; i < to; ++i) {
        const int32_t v = q[i];
        const int32_t m = v < 0 ? -v : v;
        // Magnitudes above kMaxQuantised all use the last table entry, so an oversized value
        // cannot index past pow43.
        const float a = pow43[m <= kMaxQuantised ? m : kMaxQuantised] * scale;
        xr[i] = v < 0 ? -a : a;
    }
}

}  // namespace

void requantize(const int32_t* q, int32_t codedEnd, const GranuleChannel& g, const Scalefactors& sf,
                const SfbTable& sfb, float* xr) {
    const DerivedTables& t = derivedTables();
    if (codedEnd > kGranuleLines) codedEnd = kGranuleLines;
    if (codedEnd < 0) codedEnd = 0;
    // Exponent in quarter steps: a global gain of 210 gives base 0. Each scalefactor unit lowers
    // it by sfShift, e.g. scalefacScale 1 gives 4 quarter steps per unit.
    const int32_t base = g.globalGain - 210;
    const int32_t sfShift = 2 * (1 + g.scalefacScale);  // scalefactor step in quarter steps
    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    // Long-block lines: all 576 for long blocks, the first 36 for mixed blocks, none for pure
    // short blocks; capped at codedEnd so nothing past the coded region is scaled.
    int32_t longEnd = shortBlock ? (g.mixedBlock ? kMixedSwitchLine : 0) : kGranuleLines;
    if (longEnd > codedEnd) longEnd = codedEnd;

    // Stops at the first band starting at or beyond longEnd; the band that crosses longEnd is cut
    // short there.
    for (int32_t b = 0; b < kLongBands && sfb.longEdge[b] < longEnd; ++b) {
        const int32_t from = sfb.longEdge[b];
        const int32_t to = sfb.longEdge[b + 1] < longEnd ? sfb.longEdge[b + 1] : longEnd;
        const int32_t s = sf.longSf[b] + (g.preflag ? kPretab[b] : 0);
        scaleLines(q, xr, from, to, gainFor(base - sfShift * s), t.pow43);
    }
    if (shortBlock) {
        for (int32_t b = g.mixedBlock ? 3 : 0; b < kShortBands; ++b) {
            const int32_t width = sfb.shortEdge[b + 1] - sfb.shortEdge[b];
            // Short bands are stored window after window, so band b starts at three times its
            // single-window edge and each window occupies `width` lines.
            int32_t from = sfb.shortEdge[b] * 3;
            if (from >= codedEnd) break;
            for (int w = 0; w < 3; ++w, from += width) {
                int32_t to = from + width;
                if (to > codedEnd) to = codedEnd;
                if (from >= to) break;
                const int32_t s = sf.shortSf[b][w];
                // Each subblock gain unit lowers the exponent by 8 quarter steps on top of the
                // scalefactor term.
                scaleLines(q, xr, from, to, gainFor(base - 8 * g.subblockGain[w] - sfShift * s), t.pow43);
            }
        }
    }
    // Every line from codedEnd to 575 is written as zero, so later stages never read values this
    // call did not set.
    if (codedEnd < kGranuleLines) memset(xr + codedEnd, 0, sizeof(float) * size_t(kGranuleLines - codedEnd));
}

}  // namespace velmora::l3

/*
 * Builds, for one granule and channel, the runs of lines that share one requantisation gain, in
 * the order the Huffman data codes them. Each gain is an exponent in quarter steps, made from the
 * global gain, the scalefactor (plus the pretab value when preflag is set) and, for short windows,
 * the subblock gain, then looked up in the derived gain table.
 */
#include "l3_requantize.h"

namespace velmora::l3 {
namespace {

inline float gainFor(const DerivedTables& t, int32_t quarterSteps) {
    // Clamping keeps the index inside t.gain, so exponents beyond either end take the end value
    // instead of reading outside the table.
    if (quarterSteps < kGainMin) quarterSteps = kGainMin;
    if (quarterSteps > kGainMax) quarterSteps = kGainMax;
    return t.gain[quarterSteps - kGainMin];
}

}  // namespace

int32_t buildScaleRuns(const GranuleChannel& g, const Scalefactors& sf, const SfbTable& sfb, ScaleRun* runs) {
    const DerivedTables& t = derivedTables();
    const int32_t base = g.globalGain - 210;
    // With scalefacScale 0 a scalefactor of 3 lowers the exponent by 6 quarter steps; with
    // scalefacScale 1 it lowers it by 12.
    const int32_t sfShift = 2 * (1 + g.scalefacScale);  // one scalefactor step in quarter steps
    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    const int32_t longEnd = shortBlock ? (g.mixedBlock ? kMixedSwitchLine : 0) : kGranuleLines;
    int32_t n = 0;
    for (int32_t b = 0; b < kLongBands && sfb.longEdge[b] < longEnd; ++b) {
        const int32_t s = sf.longSf[b] + (g.preflag ? kPretab[b] : 0);
        const int32_t end = sfb.longEdge[b + 1] < longEnd ? sfb.longEdge[b + 1] : longEnd;
        runs[n++] = {end, gainFor(t, base - sfShift * s)};
    }
    if (shortBlock) {
        for (int32_t b = g.mixedBlock ? 3 : 0; b < kShortBands; ++b) {
            const int32_t width = sfb.shortEdge[b + 1] - sfb.shortEdge[b];
            for (int w = 0; w < 3; ++w) {
                const int32_t s = sf.shortSf[b][w];
                // Within short band b the three windows follow each other, each width lines long:
                // a band at edge 4 with width 4 gives runs ending at 16, 20 and 24. One subblock
                // gain step is 8 quarter steps.
                runs[n++] = {sfb.shortEdge[b] * 3 + (w + 1) * width,
                             gainFor(t, base - 8 * g.subblockGain[w] - sfShift * s)};
            }
        }
    }
    runs[n - 1].end = kGranuleLines;  // guards the tables' own end
    return n;
}

}  // namespace velmora::l3

// Layer III quantisation (ISO/IEC 11172-3, 2.4.3.4.7: |x|^(3/4) power law, step 2^(step/4)) and
// the scalefactor estimate that sets each band's step from its threshold.
//
// Gain convention: lines are on the input's scale (a standard decoder turns them back into the
// ±32768 samples), so a line x is rebuilt as ix^(4/3) * 2^(step / 4) with
// step = globalGain - (2 << scalefacScale) * scalefac - 8 * subblockGain, and the stream's
// global_gain field is globalGain + 150 (the decoder's 2^((global_gain - 210) / 4) on the ±1
// scale times 2^15).
#pragma once
#include <stdint.h>

#include "analysis_record.h"
#include "build_variant.h"
#include "granule_coding.h"

namespace mp3 {

constexpr int32_t kMaxQuantised = 8191;   // 8192 and above overflows
constexpr int32_t kLowestGain = -150;     // global_gain field 0
constexpr int32_t kSilenceGain = 105;     // global_gain field 255
constexpr int32_t kNoEstimate = -9999;

namespace VELMORA_MP3_BUILD {

// |x|^(3/4) of every line, computed once per granule and channel.
void powerLaw(const float* spectrum, float* xr34);

// Per band of the coded range: the step that keeps the quantisation noise at the band's
// threshold (b1 = floor(8/3 log2(6.75 thr / F) + 0.5), F the form factor) but no finer than the
// step at which the band's largest line still quantises to 8191 (b2); kNoEstimate where the band's
// energy is not above its threshold and for every band above the coded range.
void estimateSteps(const ChannelAnalysis& a, const float* threshold, int32_t steps[kMaxBands]);

// Turns the band steps into a start gain and scalefactors that every scalefac_compress entry can
// carry (15 in partitions 0-1, 7 in 2-3): scalefac_scale 1 when the steps spread too far for
// scale 0, and where even that does not reach, a gain below the coarsest band's step (the coarse
// bands are then coded finer than they need).
// Returns false when no band carries a step (nothing above its threshold).
bool chooseScalefactors(const int32_t steps[kMaxBands], int blockType, int codedBands, GranuleChannelCoding& g);

// Quantises with g.globalGain, g.scalefac, g.scalefacScale and g.subblockGain into g.quant over
// g.codedLines (bitstream count); returns the largest magnitude (overflow at 8192 and above).
int32_t quantise(const float* spectrum, const float* xr34, int sampleRateIndex, GranuleChannelCoding& g);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

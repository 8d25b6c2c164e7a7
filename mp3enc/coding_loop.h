// Bit allotment and the coding loop of one granule: how many bits the granule may spend (the
// reservoir factor), the perceptual-entropy target, raising the thresholds until the entropy
// meets it, the split between the channels, the noise allocation that spends the granule's bits
// in the thresholds' shape (noise_allocation.h), and the quantiser loop that raises the global
// gain in steps of 1 until every channel fits.
#pragma once
#include <stdint.h>

#include "analysis_record.h"
#include "build_variant.h"
#include "granule_coding.h"

namespace mp3 {

// Long granules after a short sequence that spend at least the average bits (coding_loop.cpp).
constexpr int32_t kAverageAfterShort = 3;

// Threshold-adjustment state of one channel element, kept across granules.
struct ChannelElementState {
    float peMin, peMax;
    float peLast;
    int32_t bitsLast;
    float correctionFactor;
    float minSnrLong[22];
    float minSnrShort[39];
    // Hole control, from the mean bits per line: whether holes are avoided, and the first long
    // band and short band-window index that may be emptied when the entropy must come down.
    int32_t holeAvoidance;
    int32_t longHoleLimit, shortHoleLimit;
    // Long granules coded since the last short one (counted up to kAverageAfterShort).
    int32_t longSinceShort;
};

// What the coding loop needs from the frame it codes into.
struct GranuleBudget {
    int32_t averageBits;     // the granule's mean share of the frame, ancillary share taken out
    int32_t reservoirLevel;  // bits beyond the average this granule may draw on (>= 0)
    int32_t reservoirSize;   // the largest the reservoir can be
    int32_t ancillaryBits;   // the granule's ancillary share
};

struct GranuleCodingResult {
    int32_t bits[2];         // part2_3_length per channel
    int32_t caps[2];         // the most each channel was allowed
    int32_t passes;
    float factor;            // reservoir factor used
};

namespace VELMORA_MP3_BUILD {

// averagePe: ten times the lines inside the bandwidth; bitRatePerChannel: audio bit/s per channel;
// bitsPerLine: mean bits per granule over (channels x 576).
void channelElementOpen(ChannelElementState& s, float averagePe, int32_t bitRatePerChannel, float bitsPerLine);

// Raises the thresholds `thr` of the granule's channels until the entropy meets `target` (two
// estimates in the fourth-root domain, a final correction, or relaxed minimum ratios and holes);
// a granule whose entropy is within the target keeps its thresholds.
void adjustThresholds(const ChannelElementState& s, const GranuleRecord& r, int channels, float thr[2][kMaxBands],
                      float target, int sampleRateIndex);

// The reservoir factor: at most how much more than the average a granule with perceptual entropy
// pe may spend. Updates the expected PE range.
float reservoirFactor(ChannelElementState& s, float pe, const GranuleBudget& budget, bool shortBlocks);

// Codes the granule's channels into coding[0..channels-1].
GranuleCodingResult codeGranule(ChannelElementState& s, GranuleRecord& record, int channels,
                                const GranuleBudget& budget, int sampleRateIndex, int huffmanSearch,
                                GranuleChannelCoding* coding);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

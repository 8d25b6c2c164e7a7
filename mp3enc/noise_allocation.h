// Where a granule's quantisation noise goes: every band's quantiser step follows its allowed
// noise (the adjusted masking threshold), and the finest common level that fits the granule's
// bits is searched for, so that the noise keeps the thresholds' shape and the bits are spent.
#pragma once
#include <stdint.h>

#include "analysis_record.h"
#include "build_variant.h"
#include "granule_coding.h"

namespace mp3 {

struct NoiseAllocationChannel {
    const ChannelAnalysis* analysis;
    GranuleChannelCoding* coding;   // scalefactors, gains and quantised lines of the result
    const float* allowed;           // allowed noise per band (kMaxBands entries)
    const float* xr34;              // |x|^(3/4) of the spectrum
    int32_t cap;                    // the most bits the channel may take (at most 4092)
    int32_t bits;                   // part2_3 bits of the result
    bool silent;                    // nothing is coded (no band above its allowed noise)
};

struct NoiseAllocationResult {
    int32_t passes;       // quantise-and-count passes taken
    int32_t firstBits;    // bits of all channels at the steps the thresholds asked for
};

namespace VELMORA_MP3_BUILD {

// Codes `channels` channels as finely as their bits allow: together they spend `spend` bits, or
// what the allowed noise asks for when that is more, but never more than `most`, and each
// channel stays within its cap. A channel whose bits cannot fit even at the coarsest gain is left
// over its cap (the caller's loop silences it).
NoiseAllocationResult allocateNoise(NoiseAllocationChannel* ch, int channels, int32_t spend, int32_t most,
                                    int sampleRateIndex, int huffmanSearch);

// Quantisation noise per band of a coded channel (band * 3 + window for short blocks).
void bandNoise(const ChannelAnalysis& a, const GranuleChannelCoding& g, int sampleRateIndex, float noise[kMaxBands]);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

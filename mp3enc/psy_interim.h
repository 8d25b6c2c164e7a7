// Interim masking rule until the full psychoacoustic model arrives: band energies of the MDCT
// spectrum, spread across bands, lowered by a fixed signal-to-mask ratio and floored at the
// threshold in quiet; the perceptual entropy follows from energies and thresholds.
#pragma once
#include <stdint.h>

#include "analysis_record.h"
#include "build_variant.h"

namespace mp3 {

struct PsyConfig {
    int32_t sampleRateIndex;      // 0 = 44100, 1 = 48000
    int32_t bandwidthLines;       // long-block lines below the bandwidth
    int32_t codedBandsLong;
    int32_t codedBandsShort;
    float quietLong[22];          // threshold in quiet per band, line-energy units
    float quietShort[13];
    float spreadLong[22][22];     // [maskee][masker], signal-to-mask ratio included
    float spreadShort[13][13];
};

// Per channel, kept across granules: the previous long-block thresholds for pre-echo control.
struct PsyChannelState {
    float remembered[22];
};

namespace VELMORA_MP3_BUILD {

void psyInterimReset(PsyChannelState& state);

void psyInterimConfigure(PsyConfig& config, int sampleRate, float bandwidth);
// Fills everything of `out` but the spectrum and block type, which the filter bank set; clears
// the lines above the bandwidth.
// With a state, long-block thresholds may rise by at most kPreEchoRise over the previous
// granule's (pre-echo control: the noise of a granule that starts quietly and ends in an attack
// spreads over its whole window); a stop block starts afresh, a start block passes nothing on.
void psyInterimAnalyse(const PsyConfig& config, ChannelAnalysis& out, PsyChannelState* state = nullptr);
// Perceptual entropy of one band from its energy, threshold and form factor (width in lines).
float bandPe(float energy, float threshold, float formFactor, int width);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

// Per-band gains of the six output channels of one granule, from the transmitted levels: level
// to gain, normalisation to the down-mix power, the base-power normalisation and the channels'
// activity. Each granule takes its own levels as sent: holding levels back in steady passages (a
// half-second smoothing) made moving and switching sources lag, and measured 0.5 dB RMS further
// from the original than the levels as sent (level differences against L, nine varied files;
// up to 1.1 dB on moving sources).
#pragma once
#include <stdint.h>

#include "cue_types.h"

namespace velmora {

constexpr int kSynthChannels = 6;  // L, R, C, LFE, Ls, Rs
constexpr int kSynthLfeChannel = 3;
// Base spectra: L, R and their sum (centre and LFE).
constexpr int kBaseLeft = 0, kBaseRight = 1, kBaseSum = 2, kBaseCount = 3;
constexpr int kBaseOfChannel[kSynthChannels] = {kBaseLeft, kBaseRight, kBaseSum, kBaseSum, kBaseLeft, kBaseRight};

class SynthGains {
public:
    // Time constants for the rate (granule hop 576).
    void setup(int32_t sampleRate);
    // Every channel inactive.
    void reset();
    // fine[pair][band]: the slot's level indices (0 ... 16, pair p for channel p + 1; the LFE
    // pair only in band 0); active[c]: the slot's activity flags; basePower[base][b]: mean |X|^2
    // of each base spectrum per band.
    void compute(const uint8_t (*fine)[kCueBands], const uint8_t* active, const float (*basePower)[kCueBands],
                 float (*gains)[kCueBands]);

private:
    float activityKeep_ = 0.0f;  // share of the old activity state per granule
    float activity_[kSynthChannels] = {};
};

}  // namespace velmora

// Per-partition gains of the six output channels of one granule, from the transmitted levels:
// level to gain, smoothing of stationary partitions, normalisation to the down-mix power, the
// base-power normalisation and the channels' activity.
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
    // Previous levels at 0 dB, every channel inactive.
    void reset();
    // fine[pair][band]: the slot's level indices (0 ... 16, pair p for channel p + 1; the LFE
    // pair only in band 0); active[c]: the slot's activity flags; stationarity[b] of the centre
    // spectrum; basePower[base][b]: mean |X|^2 of each base spectrum per band.
    void compute(const uint8_t (*fine)[kCueBands], const uint8_t* active, const float* stationarity,
                 const float (*basePower)[kCueBands], float (*gains)[kCueBands]);

private:
    float levelSmoothing_ = 0.0f;  // share of the new level in a stationary partition
    float activityKeep_ = 0.0f;    // share of the old activity state per granule
    float previousLevel_[kSynthChannels][kCueBands] = {};
    float activity_[kSynthChannels] = {};
};

}  // namespace velmora

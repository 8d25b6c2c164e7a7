#include "synth_gains.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora {

namespace {

constexpr int kHop = 576;
constexpr int kLevelRangeDb = 24;
constexpr int kStepDb = 3;  // one fine level index
constexpr double kActivityTimeConstant = 0.01865;  // seconds: 0.7 per granule at 44100 Hz
constexpr float kActivityOff = 0.001f;
// The down-mix carries L, R, Ls and Rs at 0.63 (C and LFE at 0.44 in both sides, about the same
// power): (P_left + P_right) / 0.63^2 is the power of the six original channels together.
constexpr double kDownmixPowerToTotal = 1.0 / (0.63 * 0.63);
// A weak base spectrum is lifted by 20 dB at most. The common power is the mean of both sides of
// the down-mix, so a source panned to one side leaves the other side's base legitimately 10 to 20
// dB below it: a 10 dB limit left the channels of that side too quiet (measured on moving and
// panned sources: level differences 0.15 dB RMS further from the original on average, 1.0 dB on
// fly-bys); beyond 20 dB a base holds little but coding noise and nothing more was gained.
constexpr double kBaseBoostLimit = 10.0;
constexpr double kTinyPower = 1e-10;
const float kSqrtChannels = std::sqrt(float(kSynthChannels));

// 10^(L/20) for L = -24 ... +24 dB.
struct GainTable {
    float gain[2 * kLevelRangeDb + 1];
    GainTable() {
        for (int i = 0; i <= 2 * kLevelRangeDb; ++i) gain[i] = float(std::pow(10.0, (i - kLevelRangeDb) / 20.0));
    }
};
const GainTable kGainTable;

}  // namespace

void SynthGains::setup(int32_t sampleRate) {
    activityKeep_ = float(kHop / (kActivityTimeConstant * sampleRate));
    reset();
}

void SynthGains::reset() {
    std::fill(std::begin(activity_), std::end(activity_), 0.0f);
}

void SynthGains::compute(const uint8_t (*fine)[kCueBands], const uint8_t* active, const float (*basePower)[kCueBands],
                         float (*gains)[kCueBands]) {
    float activity[kSynthChannels];
    for (int c = 0; c < kSynthChannels; ++c) {
        const float flag = active[c] ? 1.0f : 0.0f;
        float e = std::max(flag, activityKeep_ * activity_[c] + (1.0f - activityKeep_) * flag);
        if (e <= kActivityOff) e = 0.0f;
        activity_[c] = e;
        activity[c] = e * kSqrtChannels;
    }
    for (int b = 0; b < kCueBands; ++b) {
        const double mixPower = (double(basePower[kBaseLeft][b]) + basePower[kBaseRight][b]) * kDownmixPowerToTotal /
                                kSynthChannels;
        double normalise[kBaseCount];
        for (int base = 0; base < kBaseCount; ++base)
            normalise[base] = std::min(kBaseBoostLimit, std::sqrt(mixPower / (basePower[base][b] + kTinyPower)));
        float g[kSynthChannels];
        double sum = 0.0;
        for (int c = 0; c < kSynthChannels; ++c) {
            if (c == kSynthLfeChannel && b > 0) {
                g[c] = 0.0f;  // the LFE carries the lowest band only
                continue;
            }
            const int level = c == 0 ? 0 : int(kStepDb) * (int(fine[c - 1][c == kSynthLfeChannel ? 0 : b]) - kFineCentre);
            const int index = std::clamp(level, -kLevelRangeDb, kLevelRangeDb) + kLevelRangeDb;
            g[c] = kGainTable.gain[index];
            sum += double(g[c]) * g[c];
        }
        const double scale = sum > 0.0 ? 1.0 / std::sqrt(sum) : 0.0;
        for (int c = 0; c < kSynthChannels; ++c)
            gains[c][b] = float(g[c] * scale * normalise[kBaseOfChannel[c]]) * activity[c];
    }
}

}  // namespace velmora

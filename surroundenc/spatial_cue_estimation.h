// Cue estimation of one analysis frame from the six channels' spectra: band powers, level
// differences against L with the -24 dB floor and the quiet rule, and the smoothed coherence of
// (L, Ls) and (R, Rs) merged into one value per cue band.
#pragma once
#include <cstdint>

#include "cue_level_choice.h"
#include "cue_types.h"
#include "erb_partition.h"

namespace velmora {

// Mean of re^2 + im^2 over each band's bins.
void bandPowers(const float* re, const float* im, const ErbPartition& bands, float* out);
// The same for the six channels' spectra at once, each channel's sums in the same order (the same
// values); out[c][b].
void bandPowers(const float* const re[kCueChannels], const float* const im[kCueChannels], const ErbPartition& bands,
                float* const out[kCueChannels]);

struct CueFrame {
    float power[kCueChannels][kCueBands] = {};  // band powers as measured
    float icld[kCueLevelPairs][kCueBands] = {}; // measured level against L, dB within +-24
    float icc[kCueBands] = {};                  // merged coherence within 0 ... 1
    // The levels to send, chosen on the 17-level and on the 9-level grid (see chooseLevels).
    uint8_t fine[kCueLevelPairs][kCueBands] = {};
    uint8_t coarse[kCueLevelPairs][kCueBands] = {};
};

class CueEstimator {
public:
    bool init(int32_t sampleRate, const ErbPartition& cueBands);
    // One frame; activeFromSamples: the channels whose new samples exceeded the threshold.
    void analyse(const float* const re[kCueChannels], const float* const im[kCueChannels],
                 const uint8_t* activeFromSamples);
    const CueFrame& current() const { return frame_; }
    // This frame's activity flags (sample threshold, or never 40 dB below the loudest channel).
    const uint8_t* activity() const { return active_; }
    // The band powers and decoder activity this frame's levels were chosen for.
    const FrameLevelInputs& levelInputs() const { return choice_; }
    float smoothingWeight() const { return alpha_; }

private:
    void levels(const uint8_t* activeFromSamples);
    void coherence(const float* const re[kCueChannels], const float* const im[kCueChannels]);

    ErbPartition bands_;
    BandLevelChoice rule_;
    float alpha_ = 0.0f;
    CueFrame frame_;
    uint8_t active_[kCueChannels] = {};
    float activityKeep_ = 0.0f;
    float decoderActivity_[kCueChannels] = {};
    FrameLevelInputs choice_;
    FrameLevelFacts facts_;  // of choice_, for the frame's several level choices
    FrameFineChoice fineChoice_[2];  // the flags kept so far and the flags on trial
    // Per coherence pair: smoothed auto-powers and cross-power (real, imaginary) per bin.
    float s1_[2][kErbBins], s2_[2][kErbBins], cr_[2][kErbBins], ci_[2][kErbBins];
    float pairIcc_[2][kCueBands] = {};
    double binRho_[kErbBins] = {}, binEnergy_[kErbBins] = {};  // one pair's, per bin
};

}  // namespace velmora

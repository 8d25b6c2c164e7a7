// Energy-equalised stereo down-mix in the analyser's transform domain: fixed matrix, per-band
// gains that restore the energy the contributing channels should have had (at most +6 dB),
// inverse transform and overlap-add.
#pragma once
#include <cstdint>

#include "band_smoothing.h"
#include "erb_partition.h"
#include "real_fft.h"

namespace velmora {

constexpr int kDownmixInputs = 6;
constexpr int kDownmixOutputs = 2;
constexpr int kDownmixHop = 576;
constexpr int kDownmixLfeChannel = 3;

class EnergyDownmix {
public:
    // Set-up: the equalisation partition and the 1024-sample window. False when memory is short.
    bool init(const ErbPartition& equalisationBands, const float* window);
    // One analysis frame. re/im: the six channels' spectra (513 bins); the left and right spectra
    // (channels 0 and 1) are overwritten by the output spectra. bandPowers[c][b]: each channel's mean
    // |X|^2 per equalisation band. out[o]: 576 finished samples per output channel.
    void process(float* const re[kDownmixInputs], float* const im[kDownmixInputs],
                 const float* const bandPowers[kDownmixInputs], RealFft1024& fft, float* const out[kDownmixOutputs]);
    // Disables the equalisation (all gains 1): the matrix alone, for checks.
    void setEqualisation(bool on) { equalise_ = on; }
    // The band gains of the last frame, per output channel.
    const float* lastGains(int output) const { return gains_[output]; }

private:
    ErbPartition bands_;
    BandSmoothing smoothing_;
    const float* window_ = nullptr;
    bool equalise_ = true;
    float gains_[kDownmixOutputs][kErbMaxBands] = {};
    float binGain_[kErbBins] = {};
    double binPower_[kErbBins] = {};
    float time_[1024] = {};
    float tail_[kDownmixOutputs][kDownmixHop] = {};
};

}  // namespace velmora

/*
 * Turns six channel spectra into two output signals. Each output sums four weighted channels from
 * kMatrix into its first term's spectrum buffer. It can then rescale each equalisation band toward
 * the power its weighted inputs carry, capped at kMaxGain, before the inverse transform and
 * overlap-add. init must run before process: it stores the partition and the window pointer,
 * clears the tails and builds the smoothing. tail_ carries each output's windowed second part from
 * one process call into the next, so frames must arrive in order.
 */
#include "downmix.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// One weighted input of an output: an index into the six spectra and its amplitude gain.
struct Term {
    int channel;
    float gain;
};
// Left = 0.63 L + 0.44 C + 0.44 LFE + 0.63 Ls; right = 0.63 R + 0.44 C + 0.44 LFE + 0.63 Rs.
// The first term's spectrum receives the sum.
constexpr Term kMatrix[kDownmixOutputs][4] = {
    {{0, 0.63f}, {2, 0.44f}, {kDownmixLfeChannel, 0.44f}, {4, 0.63f}},
    {{1, 0.63f}, {2, 0.44f}, {kDownmixLfeChannel, 0.44f}, {5, 0.63f}},
};
const float kMaxGain = float(std::pow(10.0, 0.3));  // about +6 dB
constexpr int kOverlap = 1024 - kDownmixHop;         // 448

}  // namespace

bool EnergyDownmix::init(const ErbPartition& equalisationBands, const float* window) {
    bands_ = equalisationBands;
    window_ = window;
    for (auto& t : tail_)
        for (float& v : t) v = 0.0f;
    return smoothing_.build(bands_);
}

void EnergyDownmix::process(float* const re[kDownmixInputs], float* const im[kDownmixInputs],
                            const float* const bandPowers[kDownmixInputs], RealFft1024& fft,
                            float* const out[kDownmixOutputs]) {
    for (int o = 0; o < kDownmixOutputs; ++o) {
        const Term* terms = kMatrix[o];
        float* sr = re[terms[0].channel];
        float* si = im[terms[0].channel];
        const float g0 = terms[0].gain;
        for (int k = 0; k < kErbBins; ++k) {
            // The sum is held in r and i and stored only after all four terms are read, since sr
            // and si are the first term's own spectrum; output 0 overwrites only channel 0, which
            // output 1 never reads.
            float r = g0 * sr[k], i = g0 * si[k];
            for (int t = 1; t < 4; ++t) {
                r += terms[t].gain * re[terms[t].channel][k];
                i += terms[t].gain * im[terms[t].channel][k];
            }
            sr[k] = r;
            si[k] = i;
        }
        if (equalise_) {
            // The bins' powers several at a time; each band then adds its bins in order.
            const int end = bands_.count > 0 ? std::min(int(bands_.edges[bands_.count - 1]), kErbBins) : 0;
            for (int k = 0; k < end; ++k) binPower_[k] = double(sr[k]) * sr[k] + double(si[k]) * si[k];
            for (int b = 0; b < bands_.count; ++b) {
                double target = 0.0;
                // The target is each contributing channel's band power times its squared gain, the
                // power the mix would carry if the channels neither cancelled nor reinforced each
                // other.
                for (int t = 0; t < 4; ++t)
                    target += double(terms[t].gain) * terms[t].gain * bandPowers[terms[t].channel][b];
                double actual = 0.0;
                const int first = bands_.first(b), last = bands_.edges[b];
                for (int k = first; k < last; ++k) actual += binPower_[k];
                actual /= (last - first);
                // A silent band gets the largest gain; it multiplies nothing.
                float gain = kMaxGain;
                if (actual > 0.0) {
                    // Amplitude gain that brings the measured mean bin power to the target: target
                    // 0.5 and actual 2 give 0.5; target 8 and actual 0.5 give 4, which is held to
                    // kMaxGain, about 2.
                    const double g = std::sqrt(target / actual);
                    if (g < kMaxGain) gain = float(g);
                }
                gains_[o][b] = gain;
            }
            // binGain_ receives per-bin gains from the band gains through the smoothing built in
            // init, and every bin of the spectrum is then scaled by its own gain.
            smoothing_.spread(gains_[o], binGain_);
            for (int k = 0; k < kErbBins; ++k) {
                sr[k] *= binGain_[k];
                si[k] *= binGain_[k];
            }
        } else {
            // Without equalisation the spectrum stays the plain matrix sum, and only the reported
            // gains are set to 1.
            for (int b = 0; b < bands_.count; ++b) gains_[o][b] = 1.0f;
        }
        fft.inverse(sr, si, time_);
        float* dst = out[o];
        float* tail = tail_[o];
        // The tail holds the last 576 samples of the previous block; the new block's first 448
        // overlap its last 448.
        for (int n = 0; n < kDownmixHop - kOverlap; ++n) dst[n] = tail[n];
        for (int n = 0; n < kOverlap; ++n)
            dst[kDownmixHop - kOverlap + n] = tail[kDownmixHop - kOverlap + n] + time_[n] * window_[n];
        for (int n = 0; n < kDownmixHop; ++n) tail[n] = time_[kOverlap + n] * window_[kOverlap + n];
    }
}

}  // namespace velmora

// Smoothing windows that spread per-band gains over the bins of a 513-bin spectrum: one sin^2
// bump per band, about twice the band's width and centred on it, normalised so that the weights
// of all bands add up to 1 at every bin. Used by the down-mix equalisation and the synthesis.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "erb_partition.h"

namespace velmora {

class BandSmoothing {
public:
    // Builds the windows for a partition (set-up time; allocates). False when memory is short.
    bool build(const ErbPartition& bands);
    // binGains[k] = sum over bands of weight_b[k] * bandGains[b], for k = 0 ... 512.
    void spread(const float* bandGains, float* binGains) const;

    int bandCount() const { return int(start_.size()); }
    int windowStart(int band) const { return start_[size_t(band)]; }
    int windowLength(int band) const { return length_[size_t(band)]; }
    const float* weights(int band) const { return weights_.data() + offset_[size_t(band)]; }

private:
    std::vector<int32_t> start_, length_, offset_;
    std::vector<float> weights_;
};

}  // namespace velmora

#include "band_smoothing.h"

#include <cmath>
#include <new>

namespace velmora {

namespace {
// The bump is sampled on a grid of 10000 points, with 5000 zero points on either side so that
// the half-bin shift of odd-width windows reads zeros beyond the bump.
constexpr int kBumpPoints = 10000;
constexpr int kGridPoints = 2 * kBumpPoints;
constexpr int kBumpStart = kBumpPoints / 2;

double bumpAt(int i) {
    if (i < kBumpStart || i >= kBumpStart + kBumpPoints) return 0.0;
    double s = std::sin(M_PI * (i - (kBumpStart - 1)) / kBumpPoints);
    return s * s;
}
}  // namespace

bool BandSmoothing::build(const ErbPartition& bands) {
    try {
        const int n = bands.count;
        start_.assign(size_t(n), 0);
        length_.assign(size_t(n), 0);
        offset_.assign(size_t(n), 0);
        weights_.clear();
        std::vector<double> raw;
        std::vector<double> sum(kErbBins, 0.0);
        std::vector<int32_t> rawStart(static_cast<size_t>(n)), rawLength(static_cast<size_t>(n)),
            rawOffset(static_cast<size_t>(n));
        // The windows average the bump over overlapping stretches of the grid: sampled once, not
        // once per window bin (some 860000 sines for the equalisation bands at start-up).
        std::vector<double> bump(kGridPoints);
        for (int i = 0; i < kGridPoints; ++i) bump[size_t(i)] = bumpAt(i);
        for (int b = 0; b < n; ++b) {
            const int w = bands.width(b);
            const int len = (w % 2 == 0) ? 2 * w : 2 * w + 1;
            // 2W bins share the bump; an odd window is shifted back by half a bin so that the bump
            // is centred on its middle bin.
            const double shift = (w % 2 == 0) ? 0.0 : 0.25 * double(kGridPoints / (2 * w));
            const double s = kBumpStart + 0.5 - shift;
            rawStart[size_t(b)] = bands.first(b) - (len - w) / 2;
            rawLength[size_t(b)] = len;
            rawOffset[size_t(b)] = int32_t(raw.size());
            for (int h = 0; h < len; ++h) {
                int from = int(s + double(kBumpPoints) * h / (2.0 * w));
                int to = int(s + double(kBumpPoints) * (h + 1) / (2.0 * w));
                if (from < 0) from = 0;
                if (to > kGridPoints) to = kGridPoints;
                double acc = 0.0;
                for (int i = from; i < to; ++i) acc += bump[size_t(i)];
                const double weight = (to > from) ? acc / (to - from) : 0.0;
                raw.push_back(weight);
                const int bin = rawStart[size_t(b)] + h;
                if (bin >= 0 && bin < kErbBins) sum[size_t(bin)] += weight;
            }
        }
        // Keep only the part of each window inside 0 ... 512, normalised per bin.
        for (int b = 0; b < n; ++b) {
            int first = rawStart[size_t(b)], last = first + rawLength[size_t(b)];
            int lo = first < 0 ? 0 : first, hi = last > kErbBins ? kErbBins : last;
            start_[size_t(b)] = lo;
            length_[size_t(b)] = hi - lo;
            offset_[size_t(b)] = int32_t(weights_.size());
            for (int bin = lo; bin < hi; ++bin) {
                double wgt = raw[size_t(rawOffset[size_t(b)] + (bin - first))];
                double total = sum[size_t(bin)];
                weights_.push_back(total > 0.0 ? float(wgt / total) : 0.0f);
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void BandSmoothing::spread(const float* bandGains, float* binGains) const {
    for (int k = 0; k < kErbBins; ++k) binGains[k] = 0.0f;
    for (size_t b = 0; b < start_.size(); ++b) {
        const float g = bandGains[b];
        const float* w = weights_.data() + offset_[b];
        float* out = binGains + start_[b];
        for (int i = 0; i < length_[b]; ++i) out[i] += w[i] * g;
    }
}

}  // namespace velmora

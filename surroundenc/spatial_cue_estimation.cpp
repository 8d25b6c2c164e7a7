#include "spatial_cue_estimation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {
constexpr int kLeft = 0, kRight = 1, kLfe = 3, kLeftSurround = 4, kRightSurround = 5;
constexpr int kPairChannels[2][2] = {{kLeft, kLeftSurround}, {kRight, kRightSurround}};
constexpr double kTiny = 1e-20;
constexpr double kLevelRangeDb = 24.0;
constexpr double kQuietRatio = 1e-4;  // -40 dB below the loudest channel of the band
constexpr float kSmoothedStart = 1e-10f;
// A band 80 dB below a full-scale sine is not heard, however close it lies to the loudest channel
// of the band: its level errors do not count in the choice of the levels (a quiet ambience in L
// under a voice in another channel is then not held up at the voice's expense). The band's
// mean-square is its bins' summed power times 2 / (1024 x 576 x 32768^2) (the 16-bit scale and
// the window's energy of 576); divided by a band's width in bins this is a mean power per bin.
const double kAudibleBandPower = 1e-8 * 1024.0 * 576.0 * 32768.0 * 32768.0 / 2.0;
constexpr double kTimeConstantSeconds = 0.05;

// Smoothed spectra of silent bins decay towards zero; subnormal floats would make every later
// frame many times slower, and values this small are zero on the 16-bit scale anyway. Compared
// as integers (positive floats order as their bit patterns; a NaN is kept), which the compiler
// vectorises where a floating-point compare might trap.
inline float flushTiny(float v) {
    constexpr uint32_t kLimit = std::bit_cast<uint32_t>(1e-30f);
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    return std::bit_cast<float>(bits & ((bits & 0x7FFFFFFFu) < kLimit ? 0u : ~0u));
}

// x[i] = sqrt(x[i]) (x[i] >= 0), two at a time where the processor has them: the library's
// scalar call, kept for errno, is not vectorised. Both round correctly, so they agree.
void squareRoots(double* x, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(x + i, _mm_sqrt_pd(_mm_loadu_pd(x + i)));
#endif
    for (; i < n; ++i) x[i] = std::sqrt(x[i]);
}
}  // namespace

void bandPowers(const float* re, const float* im, const ErbPartition& bands, float* out) {
    // The bins' powers first, several at a time; the sums then add them in the same order.
    double power[kErbBins];
    const int end = bands.count > 0 ? std::min(int(bands.edges[bands.count - 1]), kErbBins) : 0;
    for (int k = 0; k < end; ++k) power[k] = double(re[k]) * re[k] + double(im[k]) * im[k];
    int k = 0;
    for (int b = 0; b < bands.count; ++b) {
        double acc = 0.0;
        const int last = bands.edges[b], first = k;
        for (; k < last; ++k) acc += power[k];
        out[b] = float(acc / (last - first));
    }
}

void bandPowers(const float* const re[kCueChannels], const float* const im[kCueChannels], const ErbPartition& bands,
                float* const out[kCueChannels]) {
    // One channel's band sum is a chain of additions, each waiting for the one before: the six
    // channels' chains side by side keep the adder busy.
    constexpr int kSix = kCueChannels;
    double power[kSix][kErbBins];
    const int end = bands.count > 0 ? std::min(int(bands.edges[bands.count - 1]), kErbBins) : 0;
    for (int c = 0; c < kSix; ++c)
        for (int k = 0; k < end; ++k) power[c][k] = double(re[c][k]) * re[c][k] + double(im[c][k]) * im[c][k];
    int k = 0;
    for (int b = 0; b < bands.count; ++b) {
        double acc[kSix] = {};
        const int last = bands.edges[b], first = k;
        for (; k < last; ++k)
            for (int c = 0; c < kSix; ++c) acc[c] += power[c][k];
        for (int c = 0; c < kSix; ++c) out[c][b] = float(acc[c] / (last - first));
    }
}

bool CueEstimator::init(int32_t sampleRate, const ErbPartition& cueBands) {
    if (cueBands.count != kCueBands || sampleRate <= 0) return false;
    bands_ = cueBands;
    // The share of one 576-sample frame in a 50 ms time constant.
    alpha_ = float(576.0 / (kTimeConstantSeconds * sampleRate));
    activityKeep_ = activityKeep(sampleRate);
    for (int b = 0; b < kCueBands; ++b) choice_.audibleFloor[b] = kAudibleBandPower / cueBands.width(b);
    std::fill(std::begin(decoderActivity_), std::end(decoderActivity_), 0.0f);
    for (int p = 0; p < 2; ++p) {
        std::fill(std::begin(s1_[p]), std::end(s1_[p]), kSmoothedStart);
        std::fill(std::begin(s2_[p]), std::end(s2_[p]), kSmoothedStart);
        std::fill(std::begin(cr_[p]), std::end(cr_[p]), kSmoothedStart);
        std::fill(std::begin(ci_[p]), std::end(ci_[p]), kSmoothedStart);
        std::fill(std::begin(pairIcc_[p]), std::end(pairIcc_[p]), 1.0f);
    }
    std::fill(std::begin(frame_.icc), std::end(frame_.icc), 1.0f);
    std::fill(std::begin(active_), std::end(active_), uint8_t(0));
    return true;
}

void CueEstimator::analyse(const float* const re[kCueChannels], const float* const im[kCueChannels],
                           const uint8_t* activeFromSamples) {
    float* power[kCueChannels];
    for (int c = 0; c < kCueChannels; ++c) power[c] = frame_.power[c];
    bandPowers(re, im, bands_, power);
    levels(activeFromSamples);
    coherence(re, im);
}

void CueEstimator::levels(const uint8_t* activeFromSamples) {
    // Activity first: the flags of this frame decide how the decoder fades each channel, and the
    // level choice below allows for it.
    bool quiet[kCueChannels] = {};
    double (&p)[kCueBands][kCueChannels] = choice_.power;
    for (int b = 0; b < kCueBands; ++b) {
        double loudest = 0.0;
        for (int c = 0; c < kCueChannels; ++c) {
            p[b][c] = (c == kLfe && b > 0) ? 0.0 : frame_.power[c][b];
            loudest = std::max(loudest, p[b][c]);
        }
        for (int c = 0; c < kCueChannels; ++c)
            if (!(c == kLfe && b > 0) && loudest != 0.0 && p[b][c] < loudest * kQuietRatio) quiet[c] = true;
        for (int q = 0; q < kCueLevelPairs; ++q) {
            const double d = 10.0 * std::log10(std::max(p[b][q + 1], kTiny) / std::max(p[b][kLeft], kTiny));
            frame_.icld[q][b] = float(std::clamp(std::isnan(d) ? 0.0 : d, -kLevelRangeDb, kLevelRangeDb));
        }
    }
    for (int c = 0; c < kCueChannels; ++c) choice_.ruleActive[c] = active_[c] = uint8_t(activeFromSamples[c] || !quiet[c]);
    // A channel that sounds but lies far below the others may do better faded out than held by
    // the +-24 dB range of the levels against L: L itself above all, which every level refers
    // to. Each flag that the rules above set is tried off in turn and kept off when the decoded
    // result of the whole frame comes closer to the original. (The writer decides again when the
    // frame is written, with the frames after it in view.)
    // The fine levels of the best flags so far are kept: they are the frame's fine levels. A trial
    // chooses again only the bands where the channel tried takes part.
    float trial[kCueChannels];
    frameLevelFacts(choice_, facts_);
    auto frameCost = [&](const uint8_t* flags, FrameFineChoice& out, const FrameFineChoice* base, int changed) {
        for (int c = 0; c < kCueChannels; ++c) trial[c] = nextActivity(decoderActivity_[c], flags[c], activityKeep_);
        return chooseFrameFineLevels(choice_, trial, rule_, facts_, out, base, changed);
    };
    FrameFineChoice* kept = &fineChoice_[0];
    FrameFineChoice* tried = &fineChoice_[1];
    double best = frameCost(active_, *kept, nullptr, -1);
    for (int c = 0; c < kCueChannels; ++c) {
        if (!active_[c] || !mayFadeOut(choice_, c, decoderActivity_[c] < 1.0f)) continue;
        active_[c] = 0;
        const double j = frameCost(active_, *tried, kept, c);
        if (j < best) {
            best = j;
            std::swap(kept, tried);
        } else {
            active_[c] = 1;
        }
    }
    std::memcpy(frame_.fine, kept->fine, sizeof frame_.fine);
    for (int c = 0; c < kCueChannels; ++c)
        choice_.activity[c] = decoderActivity_[c] = nextActivity(decoderActivity_[c], active_[c], activityKeep_);
    chooseFrameCoarseLevels(choice_, decoderActivity_, rule_, frame_.coarse, &facts_);
}

void CueEstimator::coherence(const float* const re[kCueChannels], const float* const im[kCueChannels]) {
    const float a = alpha_, keep = 1.0f - alpha_;
    const int end = std::min(int(bands_.edges[kCueBands - 1]), kErbBins);
    for (int pair = 0; pair < 2; ++pair) {
        const float* r1 = re[kPairChannels[pair][0]];
        const float* i1 = im[kPairChannels[pair][0]];
        const float* r2 = re[kPairChannels[pair][1]];
        const float* i2 = im[kPairChannels[pair][1]];
        float* s1 = s1_[pair];
        float* s2 = s2_[pair];
        float* cr = cr_[pair];
        float* ci = ci_[pair];
        // Every bin's smoothed statistics and coherence first, several bins at a time (the bins
        // are independent of each other); the bands then add them up in order.
        for (int k = 0; k < end; ++k) {
            const float e1 = r1[k] * r1[k] + i1[k] * i1[k];
            const float e2 = r2[k] * r2[k] + i2[k] * i2[k];
            s1[k] = flushTiny(a * e1 + keep * s1[k]);
            s2[k] = flushTiny(a * e2 + keep * s2[k]);
            cr[k] = flushTiny(a * (r1[k] * r2[k] + i1[k] * i2[k]) + keep * cr[k]);
            ci[k] = flushTiny(a * (i1[k] * r2[k] - r1[k] * i2[k]) + keep * ci[k]);
            // Double precision: products of powers exceed the float range for loud input.
            const double cross = double(cr[k]) * cr[k] + double(ci[k]) * ci[k];
            binRho_[k] = (cross + kTiny) / (kTiny + double(s1[k]) * s2[k]);
            binEnergy_[k] = double(e1) + e2;
        }
        squareRoots(binRho_, end);
        int k = 0;
        for (int b = 0; b < kCueBands; ++b) {
            double weighted = 0.0, energy = 0.0;
            for (const int last = bands_.edges[b]; k < last; ++k) {
                weighted += binRho_[k] * binEnergy_[k];
                energy += binEnergy_[k];
            }
            const double mean = (weighted + kTiny) / (energy + kTiny);
            const double c = (mean - a) / (1.0 - a);
            pairIcc_[pair][b] = float(std::isnan(c) ? 1.0 : std::max(0.0, c));
        }
    }
    for (int b = 0; b < kCueBands; ++b) {
        // Weighted by each pair's power; the small term keeps the mean of the two when both
        // pairs are silent instead of collapsing to 0.
        const double wl = double(frame_.power[kLeft][b]) + frame_.power[kLeftSurround][b] + kTiny;
        const double wr = double(frame_.power[kRight][b]) + frame_.power[kRightSurround][b] + kTiny;
        const double merged = (pairIcc_[0][b] * wl + pairIcc_[1][b] * wr) / (wl + wr);
        frame_.icc[b] = float(std::clamp(std::isnan(merged) ? 1.0 : merged, 0.0, 1.0));
    }
}

}  // namespace velmora

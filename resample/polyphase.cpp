#include "polyphase.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "aligned_alloc.h"
#include "dot_kernels.h"
#include "error_handler.h"
#include "kaiser_design.h"
#include "resample.h"

namespace {

// Largest prototype table the converter sets up.
constexpr int64_t kMaxCoefficients = 32768;
// Upsampling beyond this factor is refused: L may not exceed 256 x M.
constexpr int64_t kMaxUpFactor = 256;
// Phases held when L is too large for a table of its own; the rest are interpolated.
constexpr int64_t kMaxPhases = 256;
// Variant 1 is meant for ratios whose L x M stays below this.
constexpr int64_t kSmallRatio = 64;
// Defaults of an empty filter request.
constexpr double kDefaultAttenuation = 90.0;
constexpr double kDefaultWidthFraction = 0.166;
// Longest input block in frames; keeps the planar history's size inside 32-bit arithmetic.
constexpr int64_t kMaxBlockFrames = int64_t(1) << 24;
// Kaiser's formulas for the window and the length are estimates that land within about a dB of
// the request, on either side; designing for a little more makes the request a guarantee.
constexpr double kDesignMarginDb = 2.0;
// Attenuation beyond what 32-bit float arithmetic can deliver anyway.
constexpr double kMaxAttenuation = 200.0;

bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0.0; }

// Which coefficient variants a kernel index allows: bit 0 variant 1, bit 1 variant 2, bit 2 variant 3.
bool kernelSupports(int32_t kernelIndex, int32_t variant) { return (kernelIndex >> (variant - 1)) & 1; }

int32_t roundUpTo4(int64_t n) { return int32_t((n + 3) / 4 * 4); }

void fillTable(PolyphaseState* s) {
    const PolyphasePlan& p = s->plan;
    const double halfLength = double((p.designLength - 1) / 2);  // centre, in 1/L input samples
    const double centre = halfLength / double(p.up);
    const double cutoff = 0.5 * (p.passEdge + p.stopEdge) / p.inputRate;
    const KaiserLowpass lp = makeKaiserLowpass(cutoff, centre, p.designAttenuation);
    double sum = 0.0;
    for (int32_t k = 0; k < p.rows; ++k) {
        float* row = s->table + int64_t(k) * p.rowStride;
        for (int32_t j = 0; j < p.taps; ++j) {
            const double v = kaiserLowpassAt(lp, double(j) + double(k) / double(p.phases) - centre);
            row[p.taps - 1 - j] = float(v);
            if (k < p.phases) sum += v;
        }
    }
    // Every phase sums to about 1 (the prototype's integral); scale so that their mean is the
    // requested gain exactly.
    const double scale = sum > 0.0 ? p.gain * double(p.phases) / sum : 0.0;
    for (int64_t i = 0; i < int64_t(p.rows) * p.rowStride; ++i) s->table[i] = float(s->table[i] * scale);
}

}  // namespace

ErrorRecord* polyphasePlan(PolyphasePlan* plan, int32_t inputRate, int32_t outputRate, int32_t outputFrames,
                           int32_t kernelIndex, const ResamplerFilterRequest* filterRequest) {
    *plan = PolyphasePlan{};
    if (inputRate < 1 || outputRate < 1) return ERROR_NEW("Invalid input frequencies !");
    const int64_t g = std::gcd(int64_t(inputRate), int64_t(outputRate));
    const int64_t up = outputRate / g;
    const int64_t down = inputRate / g;
    if (up > kMaxUpFactor * down) return ERROR_NEW("sampling rate conversion ratio too large !");

    int32_t variant = up * down < kSmallRatio ? 1 : (up < kMaxPhases ? 2 : 3);
    while (variant <= 3 && !kernelSupports(kernelIndex, variant)) ++variant;
    if (variant > 3)
        return ERROR_NEW("kernel %d cannot convert %d Hz to %d Hz !", int(kernelIndex), int(inputRate),
                         int(outputRate));

    double attenuation = filterRequest ? filterRequest->attenuation : 0.0;
    double cutoff = filterRequest ? filterRequest->cutoff : 0.0;
    double width = filterRequest ? filterRequest->transitionWidth : 0.0;
    double gain = filterRequest ? filterRequest->gain : 1.0;
    if (!finiteNonNegative(attenuation) || !finiteNonNegative(cutoff) || !finiteNonNegative(width) ||
        !std::isfinite(gain) || attenuation > kMaxAttenuation)
        return ERROR_NEW("Invalid filter request !");
    const double lowerNyquist = 0.5 * double(inputRate < outputRate ? inputRate : outputRate);
    if (attenuation == 0.0) attenuation = kDefaultAttenuation;
    if (cutoff == 0.0) cutoff = lowerNyquist;
    if (width == 0.0) width = kDefaultWidthFraction * cutoff;
    // A zero gain is never what a caller wants from a converter; treat it as unspecified.
    if (gain == 0.0) gain = 1.0;
    // The stop band must begin at the lower Nyquist frequency at the latest, or images and
    // aliases land in the pass band. The requested width is kept and the band moved down.
    const double passEdge = std::fmin(cutoff, lowerNyquist - width);
    if (!(passEdge > 0.0)) return ERROR_NEW("Invalid filter request !");
    plan->passEdge = passEdge;
    plan->stopEdge = passEdge + width;
    plan->attenuation = attenuation;
    plan->designAttenuation = attenuation + kDesignMarginDb;
    plan->gain = gain;
    plan->inputRate = double(inputRate);

    // The prototype runs at inputRate x L; at least two input samples either side of its centre.
    const double lengthEstimate = kaiserLength(plan->designAttenuation, width / (double(inputRate) * double(up)));
    // Even a single phase cannot hold more than kMaxCoefficients taps.
    if (!(lengthEstimate <= double(kMaxCoefficients) * double(up))) return ERROR_NEW("Filter length too large !");
    int64_t length = int64_t(lengthEstimate);
    if (length < 2 * up + 1) length = 2 * up + 1;
    length |= 1;  // odd and symmetric: the centre falls on a sample of the oversampled grid
    const int64_t taps = (length + up - 1) / up;

    int64_t phases = variant == 3 ? kMaxPhases : up;
    if (phases > up) phases = up;
    if (phases * taps > kMaxCoefficients) {
        // Downward conversions need long filters at the input rate; their coefficients are
        // smooth enough at the output rate to be interpolated from fewer phases.
        if (inputRate > outputRate && kernelSupports(kernelIndex, 3)) {
            variant = 3;
            phases = std::llround(double(phases) * double(outputRate) / double(inputRate));
            if (phases < 1) phases = 1;
        }
        if (phases * taps > kMaxCoefficients) return ERROR_NEW("Filter length too large !");
    }

    plan->up = up;
    plan->down = down;
    plan->variant = variant;
    plan->phases = int32_t(phases);
    plan->rows = int32_t(variant == 3 ? phases + 1 : phases);
    plan->taps = int32_t(taps);
    plan->rowStride = roundUpTo4(taps);
    plan->designLength = length;
    // Output frame n shows the input at time (n - delay) output frames: the prototype's centre,
    // (N - 1) / 2 steps of 1/L, is split into whole output frames and a start phase.
    const int64_t centre = (length - 1) / 2;
    plan->delay = int32_t(centre / down);
    plan->startPhase = centre - int64_t(plan->delay) * down;
    plan->outputFrames = outputFrames;
    const int64_t maxInput = (int64_t(outputFrames) * down + up - 1) / up;
    if (maxInput > kMaxBlockFrames) return ERROR_NEW("input block size inconsistent");
    plan->maxInputFrames = int32_t(maxInput);
    return nullptr;
}

ErrorRecord* polyphaseStart(PolyphaseState* s, const PolyphasePlan& plan, int32_t channels) {
    *s = PolyphaseState{};
    s->plan = plan;
    s->channels = channels;
    s->historyStride = roundUpTo4(int64_t(plan.taps) + plan.maxInputFrames);
    s->table = static_cast<float*>(ALIGNED_CALLOC(size_t(plan.rows) * size_t(plan.rowStride), sizeof(float)));
    s->history = static_cast<float*>(ALIGNED_CALLOC(size_t(channels) * size_t(s->historyStride), sizeof(float)));
    if (!s->table || !s->history) {
        polyphaseRelease(s);
        return ERROR_NEW("out of memory !");
    }
    fillTable(s);
    s->kernels = selectDotKernels();
    // The history starts as T zeros standing for the input before the first sample.
    s->phase = plan.startPhase % plan.up;
    s->newest = plan.startPhase / plan.up;
    s->received = 0;
    return nullptr;
}

void polyphaseRelease(PolyphaseState* s) {
    alignedFree(s->table);
    alignedFree(s->history);
    s->table = nullptr;
    s->history = nullptr;
}

int32_t polyphaseInputFrames(const PolyphaseState* s) {
    const PolyphasePlan& p = s->plan;
    const int64_t last = s->newest + (s->phase + int64_t(p.outputFrames - 1) * p.down) / p.up;
    return int32_t(last + 1 - s->received);
}

void polyphaseProcess(PolyphaseState* s, const float* input, float* output) {
    const PolyphasePlan& p = s->plan;
    const int32_t channels = s->channels;
    const int32_t taps = p.taps;
    const int32_t frames = polyphaseInputFrames(s);
    const auto dot = s->kernels.dot;
    const auto dot2 = s->kernels.dot2;

    for (int32_t c = 0; c < channels; ++c) {
        float* dst = s->history + int64_t(c) * s->historyStride + taps;
        const float* src = input + c;
        for (int32_t i = 0; i < frames; ++i) dst[i] = src[int64_t(i) * channels];
    }

    // history[0] holds input frame received - T.
    const int64_t base = s->received - taps;
    const int64_t stepWhole = p.down / p.up;
    const int64_t stepPart = p.down % p.up;
    int64_t phase = s->phase;
    int64_t newest = s->newest;
    for (int32_t n = 0; n < p.outputFrames; ++n) {
        const float* x = s->history + (newest - taps + 1 - base);
        float* out = output + int64_t(n) * channels;
        if (p.variant != 3) {
            const float* row = s->table + phase * p.rowStride;
            for (int32_t c = 0; c < channels; ++c) out[c] = dot(row, x + int64_t(c) * s->historyStride, taps);
        } else {
            const int64_t q = phase * p.phases;
            const int64_t k = q / p.up;
            const float frac = float(double(q - k * p.up) / double(p.up));
            const float* row0 = s->table + k * p.rowStride;
            const float* row1 = row0 + p.rowStride;
            for (int32_t c = 0; c < channels; ++c) {
                float s0, s1;
                dot2(row0, row1, x + int64_t(c) * s->historyStride, taps, &s0, &s1);
                out[c] = s0 + frac * (s1 - s0);
            }
        }
        phase += stepPart;
        newest += stepWhole;
        if (phase >= p.up) {
            phase -= p.up;
            ++newest;
        }
    }
    s->phase = phase;
    s->newest = newest;
    s->received += frames;

    // Keep the last T input frames for the next block.
    for (int32_t c = 0; c < channels; ++c) {
        float* h = s->history + int64_t(c) * s->historyStride;
        std::memmove(h, h + frames, size_t(taps) * sizeof(float));
    }
}

#include "quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filterbank.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// 69.3329...: 4 x 4/3 x log2(8191), the step below which a line of magnitude 1 exceeds 8191.
constexpr double kOverflowOffset = 69.33294677734375;
// Rounding of the power-law domain: 0.5 - 0.0946 (ISO/IEC 11172-3 Annex C quantiser).
constexpr float kRounding = 0.4054f;
constexpr int kStepTableLow = -512, kStepTableHigh = 512;
// A unit of subblock_gain lowers a short window's step by 8 (ISO/IEC 11172-3 2.4.3.4.7: a factor
// 2^(-2 subblock_gain) on 2^(step/4)); the field has 3 bits.
constexpr int32_t kSubblockStep = 8, kMaxSubblockGain = 7;

// 2^(-3 step / 16): the step's factor in the |x|^(3/4) domain.
struct StepTable {
    float factor[kStepTableHigh - kStepTableLow + 1];
    StepTable() {
        for (int s = kStepTableLow; s <= kStepTableHigh; ++s) factor[s - kStepTableLow] = float(std::exp2(-3.0 * s / 16.0));
    }
};
const StepTable kSteps;

float stepFactor(int step) { return kSteps.factor[std::clamp(step, kStepTableLow, kStepTableHigh) - kStepTableLow]; }

// Largest scalefactor of a band (long: bands 0..20; short: band rows 0..11), by partition.
int scalefactorLimit(int blockType, int band) {
    if (blockType == kBlockShort) return band < 6 ? 15 : band < 12 ? 7 : 0;
    return band < 11 ? 15 : band < 21 ? 7 : 0;
}

}  // namespace

void powerLaw(const float* spectrum, float* xr34) {
    for (int i = 0; i < 576; ++i) {
        const float a = std::fabs(spectrum[i]);
        xr34[i] = std::sqrt(a * std::sqrt(a));
    }
}

void estimateSteps(const ChannelAnalysis& a, const float* threshold, int32_t steps[kMaxBands]) {
    const int rows = a.blockType == kBlockShort ? 3 : 1;
    for (int i = 0; i < kMaxBands; ++i) steps[i] = kNoEstimate;
    for (int b = 0; b < a.codedBands; ++b) {
        for (int w = 0; w < rows; ++w) {
            const int i = rows == 3 ? b * 3 + w : b;
            const float e = a.energy[i], thr = threshold[i], ff = a.formFactor[i], m = a.maxLine[i];
            if (!(e > 0.0f) || !(e > thr) || !(ff > 0.0f) || !(thr > 0.0f)) continue;
            int32_t est = int32_t(std::floor(8.0 / 3.0 * std::log2(6.75 * double(thr) / double(ff)) + 0.5));
            if (m > 0.0f) est = std::max(est, int32_t(std::ceil(4.0 * std::log2(double(m)) - kOverflowOffset)));
            steps[i] = std::clamp(est, kLowestGain, kSilenceGain);
        }
    }
}

bool chooseScalefactors(const int32_t steps[kMaxBands], int blockType, int codedBands, GranuleChannelCoding& g) {
    const bool isShort = blockType == kBlockShort;
    const int rows = isShort ? 3 : 1;
    int32_t coarsest = kNoEstimate;
    for (int i = 0; i < codedBands * rows; ++i) coarsest = std::max(coarsest, steps[i]);
    for (int i = 0; i < 39; ++i) g.scalefac[i] = kNoScalefactor;
    g.scalefacScale = 0;
    g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
    g.blockType = blockType;
    if (coarsest == kNoEstimate) {
        g.globalGain = 0;
        return false;
    }
    // The gain may lie at most (2 << scale) x limit above a band's step, or the band would need a
    // scalefactor its partition cannot carry (the top band carries none). A short window's
    // subblock gain moves all its bands 8 steps finer per unit: the quiet window before an attack
    // asks for steps far below the loud one's, beyond what scalefactors reach, and its subblock
    // gain brings them within reach of the loud window's gain. Where the coarsest band's step is
    // still out of reach, the gain comes down: the coarse bands are coded finer than they need
    // rather than the fine ones coarser, and the rate loop raises the gain again when the bits
    // run short. scalefac_scale 1 doubles the reach.
    int32_t gain = coarsest;
    for (int scale = 0; scale < 2; ++scale) {
        const int unit = 2 << scale;
        int32_t reach = coarsest;
        int32_t subblock[3] = {0, 0, 0};
        for (int w = 0; w < rows; ++w) {
            int32_t windowReach = coarsest;
            for (int b = 0; b < codedBands; ++b) {
                const int32_t step = steps[b * rows + w];
                if (step != kNoEstimate) windowReach = std::min(windowReach, step + unit * scalefactorLimit(blockType, b));
            }
            if (isShort) subblock[w] = std::min((coarsest - windowReach + kSubblockStep - 1) / kSubblockStep, kMaxSubblockGain);
            reach = std::min(reach, windowReach + kSubblockStep * subblock[w]);
        }
        if (reach == coarsest || scale == 1) {
            g.scalefacScale = scale;
            for (int w = 0; w < rows; ++w) g.subblockGain[w] = subblock[w];
            gain = reach;
            break;
        }
    }
    g.globalGain = gain;
    const int unit = 2 << g.scalefacScale;
    for (int b = 0; b < codedBands; ++b)
        for (int w = 0; w < rows; ++w) {
            const int i = b * rows + w;
            const int limit = scalefactorLimit(blockType, b);
            if (limit == 0 || steps[i] == kNoEstimate) continue;
            const int32_t windowGain = gain - (isShort ? kSubblockStep * g.subblockGain[w] : 0);
            g.scalefac[i] = std::clamp((windowGain - steps[i] + unit - 1) / unit, 0, limit);
        }
    return true;
}

int32_t quantise(const float* spectrum, const float* xr34, int sampleRateIndex, GranuleChannelCoding& g) {
    const bool isShort = g.blockType == kBlockShort;
    const int unit = 2 << g.scalefacScale;
    int32_t largest = 0;
    std::memset(g.quant, 0, sizeof g.quant);
    if (!isShort) {
        const int16_t* edges = sfbLong(sampleRateIndex);
        for (int b = 0; b < kLongBands && edges[b] < g.codedLines; ++b) {
            const int sf = g.scalefac[b] == kNoScalefactor ? 0 : g.scalefac[b];
            const float f = stepFactor(g.globalGain - unit * sf);
            const int end = std::min<int>(edges[b + 1], g.codedLines);
            for (int k = edges[b]; k < end; ++k) {
                const float v = xr34[k] * f + kRounding;
                const int32_t q = v < 16384.0f ? int32_t(v) : 16384;
                largest = std::max(largest, q);
                g.quant[k] = spectrum[k] < 0.0f ? -q : q;
            }
        }
        return largest;
    }
    const int16_t* edges = sfbShort(sampleRateIndex);
    const int windowLines = g.codedLines / 3;
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < kShortBands && edges[b] < windowLines; ++b) {
            const int32_t s = g.scalefac[b * 3 + w];
            const int sf = s == kNoScalefactor ? 0 : s;
            const float f = stepFactor(g.globalGain - unit * sf - 8 * g.subblockGain[w]);
            const int end = std::min<int>(edges[b + 1], windowLines);
            for (int k = 192 * w + edges[b]; k < 192 * w + end; ++k) {
                const float v = xr34[k] * f + kRounding;
                const int32_t q = v < 16384.0f ? int32_t(v) : 16384;
                largest = std::max(largest, q);
                g.quant[k] = spectrum[k] < 0.0f ? -q : q;
            }
        }
    }
    return largest;
}

}  // namespace mp3::VELMORA_MP3_BUILD

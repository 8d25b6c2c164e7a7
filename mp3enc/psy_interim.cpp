// Interim masking rule. The threshold of a band is the spread energy of the bands around it,
// lowered by a fixed signal-to-mask ratio, and never below the threshold in quiet:
//   threshold[b] = max(sum_j energy[j] * spread(z_b - z_j) * 10^(-smr / 10), quiet[b])
// with z the band centre on the Bark scale, a spreading slope of -15 dB per Bark towards higher
// bands and -27 dB per Bark towards lower ones (the usual simple spreading function), smr 35 dB
// for long and 28 dB for short blocks (beyond the 29 dB a tonal masker needs, because the rule
// cannot tell tones from noise), and the threshold in quiet of Terhardt's formula with a
// full-scale sine at 96 dB SPL. Two refinements: a band's threshold is held below its weakest
// local line energy (a tone's masking does not cover a wide band), and bands as flat as noise get
// up to 20 dB of relief (noise masks far more than a tone). The threshold adjustment of the coding
// loop moves all thresholds to the granule's bit budget from there, so the rule sets the shape
// more than the level.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "psy_interim.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

constexpr double kSmrLongDb = 35.0;
constexpr double kSmrShortDb = 28.0;
// Within a band the noise spreads evenly over its lines while the masking of a tone does not reach
// far: a band's threshold is also held to its line count times the weakest local energy (the
// line energies smoothed over a few neighbours, 3 dB less per line), lowered by the same ratio.
constexpr int kLocalReach = 4;
constexpr float kLocalWeight[kLocalReach + 1] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
// Noise masks far more than a tone does. A band's flatness comes from its form factor: the
// share of its lines that carry energy, (sum sqrt|x|) / (mean x^2)^(1/4) / lines, is about 0.82
// for Gaussian noise and 1 / lines for a single line. A band as flat as noise gets its threshold
// raised by kNoiseRelief dB, a peaky one by nothing, in proportion between.
constexpr double kNoiseRelief = 20.0;
constexpr float kNoiseShare = 0.82f;
constexpr double kSpreadUpDbPerBark = 15.0;
constexpr double kSpreadDownDbPerBark = 27.0;
// Above 14 Bark (about 2.5 kHz) the ratio eases by up to 6 dB at 24 Bark: measured against the
// team's noise-to-mask meter, bits moved from the top bands to the middle lower the noise where
// the ear is most sensitive.
constexpr double kHighBandRelief = 6.0;
constexpr double kFullScaleSpl = 96.0;
// Pre-echo control: a threshold may rise to three times the previous granule's, and is never cut
// below a thousandth of what the masking rule gives.
constexpr float kPreEchoRise = 3.0f;
constexpr float kPreEchoFloor = 0.001f;
constexpr float kNoMemory = 1e20f;
// Line energy of a full-scale sine per long granule (or per short window) is about 32768^2:
// lines are on the input's scale and the transform keeps energy per granule over 288 samples.
constexpr double kFullScaleEnergy = 32768.0 * 32768.0;

double bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

// Threshold in quiet in dB SPL (Terhardt), limited to 96 dB at the edges of the range.
double quietDb(double hz) {
    const double f = std::max(hz, 20.0) / 1000.0;
    const double db = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 1e-3 * f * f * f * f;
    return std::min(db, kFullScaleSpl);
}

template <int N>
void buildBands(const int16_t* edges, int bands, double hzPerLine, double smrDb, float (&spread)[N][N], float* quiet) {
    double z[N];
    for (int b = 0; b < bands; ++b) z[b] = bark(hzPerLine * 0.5 * (edges[b] + edges[b + 1]));
    for (int b = 0; b < bands; ++b) {
        for (int j = 0; j < bands; ++j) {
            const double dz = z[b] - z[j];
            const double db = dz >= 0 ? -kSpreadUpDbPerBark * dz : kSpreadDownDbPerBark * dz;
            const double tilt = kHighBandRelief * std::clamp((z[b] - 14.0) / 10.0, 0.0, 1.0);
            spread[b][j] = float(std::pow(10.0, (db - smrDb + tilt) / 10.0));
        }
        double lowest = 1e9;
        for (int k = edges[b]; k < edges[b + 1]; ++k) lowest = std::min(lowest, quietDb(hzPerLine * (k + 0.5)));
        quiet[b] = float(kFullScaleEnergy * std::pow(10.0, (lowest - kFullScaleSpl) / 10.0));
    }
}

}  // namespace

void psyInterimConfigure(PsyConfig& c, int sampleRate, float bandwidth) {
    std::memset(&c, 0, sizeof c);
    c.sampleRateIndex = sampleRate == 48000 ? 1 : sampleRate == 32000 ? 2 : 0;
    c.bandwidthLines = std::clamp(int(576.0 * 2.0 * bandwidth / sampleRate), 0, 576);
    const int16_t* lo = kSfbLong[c.sampleRateIndex];
    const int16_t* sh = kSfbShort[c.sampleRateIndex];
    while (c.codedBandsLong < kLongBands && lo[c.codedBandsLong] < c.bandwidthLines) ++c.codedBandsLong;
    while (c.codedBandsShort < kShortBands && sh[c.codedBandsShort] * 3 < c.bandwidthLines) ++c.codedBandsShort;
    const double halfRate = sampleRate * 0.5;
    buildBands(lo, kLongBands, halfRate / 576.0, kSmrLongDb, c.spreadLong, c.quietLong);
    buildBands(sh, kShortBands, halfRate / 192.0, kSmrShortDb, c.spreadShort, c.quietShort);
}

void psyInterimReset(PsyChannelState& state) {
    for (float& r : state.remembered) r = kNoMemory;
}

float bandPe(float energy, float threshold, float formFactor, int width) {
    if (!(energy > threshold) || threshold <= 0.0f || width <= 0) return 0.0f;
    // Active lines: the form factor over the fourth root of the mean line energy (all lines for a
    // flat band, fewer for a peaky one). Below a ratio of 8 the entropy rises more slowly
    // (log2(2.5) + (1 - log2(2.5) / 3) log2 ratio per line): the usual PE approximation.
    const float lines = formFactor / std::sqrt(std::sqrt(energy / float(width)));
    const float ratio = std::log2(energy / threshold);
    return ratio >= 3.0f ? lines * ratio : lines * (1.3219281f + 0.5593573f * ratio);
}

void psyInterimAnalyse(const PsyConfig& c, ChannelAnalysis& a, PsyChannelState* state) {
    float* x = a.spectrum;
    const bool isShort = a.blockType == 2;
    const int16_t* edges = isShort ? kSfbShort[c.sampleRateIndex] : kSfbLong[c.sampleRateIndex];
    if (!isShort) {
        std::fill(x + c.bandwidthLines, x + 576, 0.0f);
    } else {
        const int perWindow = c.bandwidthLines / 3;
        for (int w = 0; w < 3; ++w) std::fill(x + 192 * w + perWindow, x + 192 * (w + 1), 0.0f);
    }
    a.bandCount = isShort ? 3 * kShortBands : kLongBands;
    a.codedBands = isShort ? c.codedBandsShort : c.codedBandsLong;
    const int bands = isShort ? kShortBands : kLongBands;
    const int windows = isShort ? 3 : 1;
    a.peTotal = 0.0f;
    for (int w = 0; w < windows; ++w) {
        float energy[kLongBands];
        float weakest[kLongBands];
        const int base = isShort ? 192 * w : 0;
        const int lines = isShort ? 192 : 576;
        float power[576 + 2 * kLocalReach];
        std::fill(power, power + kLocalReach, 0.0f);
        std::fill(power + kLocalReach + lines, power + lines + 2 * kLocalReach, 0.0f);
        for (int k = 0; k < lines; ++k) power[kLocalReach + k] = x[base + k] * x[base + k];
        for (int b = 0; b < bands; ++b) {
            float e = 0.0f, ff = 0.0f, mx = 0.0f, low = 3.4e38f;
            for (int k = edges[b]; k < edges[b + 1]; ++k) {
                const float v = std::fabs(x[base + k]);
                e += v * v;
                ff += std::sqrt(v);
                mx = std::max(mx, v);
                const float* p = power + kLocalReach + k;
                float local = p[0];
                for (int j = 1; j <= kLocalReach; ++j) local += kLocalWeight[j] * (p[j] + p[-j]);
                low = std::min(low, local);
            }
            const int i = isShort ? b * 3 + w : b;
            energy[b] = e;
            weakest[b] = low * float(edges[b + 1] - edges[b]);
            a.energy[i] = e;
            a.formFactor[i] = ff;
            a.maxLine[i] = mx;
        }
        for (int b = 0; b < bands; ++b) {
            const float* row = isShort ? c.spreadShort[b] : c.spreadLong[b];
            float masked = 0.0f;
            for (int j = 0; j < bands; ++j) masked += row[j] * energy[j];
            masked = std::min(masked, weakest[b] * row[b]);
            const int i = isShort ? b * 3 + w : b;
            const int width = edges[b + 1] - edges[b];
            if (a.energy[i] > 0.0f && width >= 4) {
                const float share = a.formFactor[i] / std::sqrt(std::sqrt(a.energy[i] / float(width))) / float(width);
                const float peaky = 1.0f / float(width);
                const float tonality = std::clamp((kNoiseShare - share) / (kNoiseShare - peaky), 0.0f, 1.0f);
                masked *= float(std::pow(10.0, (1.0 - tonality) * kNoiseRelief / 10.0));
            }
            a.quiet[i] = isShort ? c.quietShort[b] : c.quietLong[b];
            if (state && !isShort) {
                if (a.blockType == 3) state->remembered[b] = kNoMemory;
                const float old = state->remembered[b];
                state->remembered[b] = masked;
                masked = std::max(std::min(masked, kPreEchoRise * old), kPreEchoFloor * masked);
                if (a.blockType == 1) state->remembered[b] = kNoMemory;
            }
            a.threshold[i] = std::max(masked, a.quiet[i]);
            a.pe[i] = b < a.codedBands ? bandPe(a.energy[i], a.threshold[i], a.formFactor[i], edges[b + 1] - edges[b]) : 0.0f;
            a.peTotal += a.pe[i];
        }
    }
}

}  // namespace mp3::VELMORA_MP3_BUILD

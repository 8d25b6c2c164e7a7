/*
 * Mixes the two channels of each granule in place so that the side signal is attenuated while the
 * mid signal keeps its level. Open fills the constants and a gain table; Report stores the last
 * coded granule's energies and PE; Process moves the attenuation toward a target from those
 * values, slew-limited, and applies the table entry. Report must come before Process for its
 * values to count.
 */
#include "stereo_preprocessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mp3::VELMORA_MP3_BUILD {

void stereoPreprocessingOpen(StereoPreprocessing& s, int outputChannels, int32_t audioRate, int32_t sampleRate,
                             int32_t option) {
    std::memset(&s, 0, sizeof s);
    // Left all zero here, so Report and Process return at once.
    if (option == 0 || outputChannels != 2 || audioRate <= 0) return;
    s.active = 1;
    // Example: 128000 bit/s at 44100 Hz, two channels, gives about 835.9 bits.
    s.bitsPerGranule = float(audioRate) * 576.0f / float(sampleRate) / float(outputChannels);
    s.maxAttenuation = 15.0f;
    s.step = 0.5f;
    s.attenuation = 0.1f * s.maxAttenuation;
    s.maxRise = float(sampleRate) / 128000.0f;
    s.maxFall = float(sampleRate) / 1.6e6f;
    s.enabled = 1;
    s.ratioLow = 5.0f;
    s.ratioHigh = 25.0f;
    s.peLow = 30.0f;
    s.peHigh = 120.0f;
    s.peFactorMax = 100.0f;
    // At 128000 bit/s this is about 1.46.
    s.scale = float(2.4e10 / (double(audioRate) * double(audioRate)));
    s.gainA[0] = 1.0f;
    s.gainB[0] = 0.0f;
    for (int i = 1; i < kStereoGainSteps; ++i) {
        const double g = std::pow(10.0, -(double(s.step) * i) / 20.0);
        // With a + b = 1 the mid passes unchanged and the side is scaled by a - b = g, i x step dB
        // below unity.
        s.gainA[i] = float((1.0 + g) / 2.0);
        s.gainB[i] = float((1.0 - g) / 2.0);
    }
}

void stereoPreprocessingReport(StereoPreprocessing& s, float energy0, float energy1, float pe0, float pe1) {
    if (!s.active) return;
    s.energy0 = energy0;
    s.energy1 = energy1;
    s.pe = 0.05f * (pe0 + pe1);
}

void stereoPreprocessingProcess(StereoPreprocessing& s, float* left, float* right, int samples) {
    if (!s.active) return;
    // The + 1 keeps the logarithm finite when a channel is silent.
    const float r = 10.0f * std::log10((s.energy1 + 1.0f) / (s.energy0 + 1.0f));
    s.smoothedRatio = 0.1f * r + 0.9f * s.smoothedRatio;
    float energyImpact = 0.0f;
    // Impact 1 up to 5 dB, falling linearly to 0 at 25 dB and staying 0 above.
    if (s.smoothedRatio <= s.ratioLow) {
        energyImpact = 1.0f;
    } else if (s.smoothedRatio <= s.ratioHigh) {
        energyImpact = (s.ratioHigh - s.smoothedRatio) / (s.ratioHigh - s.ratioLow);
    }
    const float x = s.pe / s.bitsPerGranule * 1500.0f;
    float peFactor = 0.0f;
    if (x > s.peLow) {
        const float u = (x - s.peLow) / (s.peHigh - s.peLow);
        // Example: x = 75 gives u = 0.5 and a factor 0.25.
        peFactor = std::min(u * u, s.peFactorMax);
    }
    const float target = std::min(energyImpact * peFactor * s.scale, s.maxAttenuation);
    // At 44100 Hz the rise is at most about 0.34 dB and the fall about 0.028 dB per granule.
    s.attenuation = std::max(s.attenuation - s.maxFall, std::min(s.attenuation + s.maxRise, target));
    if (s.fixedAttenuation != 0.0f) s.attenuation = s.fixedAttenuation;
    // When disabled the attenuation is still tracked but nothing is mixed.
    if (!s.enabled) return;
    // The table index is the attenuation rounded to whole units, as the stage has always done:
    // the steps above index 15 are never reached.
    const int i = std::clamp(int(s.attenuation + 0.5f), 0, kStereoGainSteps - 1);
    const float a = s.gainA[i], b = s.gainB[i];
    // Index 0 has a = 1 and b = 0, the identity, so the loop is skipped.
    if (i == 0) return;
    for (int n = 0; n < samples; ++n) {
        const float l = left[n], rr = right[n];
        left[n] = a * l + b * rr;
        right[n] = b * l + a * rr;
    }
}

}  // namespace mp3::VELMORA_MP3_BUILD

// Optional stereo pre-processing: attenuates the side signal (L - R) of the time signal before
// analysis when the coder runs short of bits, following the stereo energy balance and the
// perceptual entropy of the recently coded granules; the mid signal (L + R) passes unchanged.
// Created only when the configuration asks for it and two channels are coded.
#pragma once
#include <stdint.h>

#include "build_variant.h"

namespace mp3 {

constexpr int kStereoGainSteps = 31;  // maxAttenuation / step + 1

struct StereoPreprocessing {
    int32_t active;              // created: option set and two output channels
    float bitsPerGranule;
    float fixedAttenuation;
    float attenuation;           // dB
    float maxRise, maxFall;      // dB per granule
    int32_t enabled;
    float energy0, energy1;      // band energies of the last coded granule's two channels
    float step, maxAttenuation;
    float gainA[kStereoGainSteps], gainB[kStereoGainSteps];
    float smoothedRatio;         // dB
    float ratioLow, ratioHigh;
    float peLow, peHigh, peFactorMax;
    float pe;                    // 0.05 x (PE of both channels) of the last coded granule
    float scale;
};

namespace VELMORA_MP3_BUILD {

// Sets `s.active` only when option is nonzero and there are two output channels.
void stereoPreprocessingOpen(StereoPreprocessing& s, int outputChannels, int32_t audioRate, int32_t sampleRate,
                             int32_t option);
// What stage B tells about the granule it coded: both channels' summed band energies and PEs.
void stereoPreprocessingReport(StereoPreprocessing& s, float energy0, float energy1, float pe0, float pe1);
// Moves the attenuation on by one granule and mixes the two channels in place (576 samples each).
void stereoPreprocessingProcess(StereoPreprocessing& s, float* left, float* right, int samples);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

// Test fixtures made by code: tones, noise, clicks, sweeps and six-channel mixes.
// Samples are floats at full scale +-1.0, interleaved frame by frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtest {

// Deterministic generator so fixtures are identical on every run and platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    uint32_t next();
    double uniform();   // [0, 1)
    double gaussian();  // mean 0, variance 1
private:
    uint64_t state_;
};

struct Audio {
    int rate = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved
    int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
    float& at(int64_t frame, int ch) { return samples[size_t(frame * channels + ch)]; }
    float at(int64_t frame, int ch) const { return samples[size_t(frame * channels + ch)]; }
};

Audio makeSilence(int rate, int channels, int64_t frames);
// Writes a signal into one channel of an existing buffer (adds to what is there).
void addSine(Audio& a, int ch, double freq, double amplitude, double phase = 0.0);
void addNoise(Audio& a, int ch, double amplitude, uint64_t seed);
void addClick(Audio& a, int ch, int64_t frame, float value);
void addSweep(Audio& a, int ch, double f0, double f1, double amplitude);  // logarithmic

// Six channels with genuinely different content per channel (L, R, C, LFE, Ls, Rs).
Audio makeSixChannelMix(int rate, int64_t frames, uint64_t seed = 1);

double rms(const Audio& a, int ch, int64_t from = 0, int64_t to = -1);
double peak(const Audio& a, int ch);
// The first frame where a channel reaches its largest magnitude.
int64_t peakFrame(const Audio& a, int ch);

}  // namespace vtest

/*
 * Builds deterministic test audio and measures it. Rng, seeded once, drives uniform and Gaussian
 * noise; makeSilence makes an interleaved Audio, and the add functions sum tones, noise, clicks
 * and sweeps into one of its channels, so signals layer in call order. rms, peak and peakFrame
 * measure a single channel.
 */
#include "signals.h"

#include <cmath>

namespace vtest {

uint32_t Rng::next() {
    // PCG-XSH-RR
    uint64_t old = state_;
    // The state advances by a 64-bit linear congruential step, while the output is made from the
    // old state.
    state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    // The top five bits of the old state pick the rotation; the & 31 turns a rotation of 0 into a
    // shift by 0 instead of 32, which would be undefined for a 32-bit value.
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

// Dividing by 2 to the 32 keeps the largest output, 4294967295, just below 1.
double Rng::uniform() { return next() / 4294967296.0; }

double Rng::gaussian() {
    double u1 = uniform(), u2 = uniform();
    // Box-Muller needs log(u1), so a zero draw is raised to a tiny value rather than giving an
    // infinity.
    if (u1 < 1e-300) u1 = 1e-300;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

Audio makeSilence(int rate, int channels, int64_t frames) {
    Audio a;
    a.rate = rate;
    a.channels = channels;
    a.samples.assign(size_t(frames * channels), 0.0f);
    return a;
}

void addSine(Audio& a, int ch, double freq, double amplitude, double phase) {
    // The phase advances by w each frame: 440 Hz at 44100 Hz is about 0.0627 radians per frame.
    const double w = 2.0 * M_PI * freq / a.rate;
    for (int64_t i = 0; i < a.frames(); ++i) a.at(i, ch) += float(amplitude * std::sin(w * double(i) + phase));
}

void addNoise(Audio& a, int ch, double amplitude, uint64_t seed) {
    Rng rng(seed);
    for (int64_t i = 0; i < a.frames(); ++i) a.at(i, ch) += float(amplitude * (2.0 * rng.uniform() - 1.0));
}

void addClick(Audio& a, int ch, int64_t frame, float value) {
    // Frames outside the buffer are ignored.
    if (frame >= 0 && frame < a.frames()) a.at(frame, ch) += value;
}

void addSweep(Audio& a, int ch, double f0, double f1, double amplitude) {
    const double n = double(a.frames());
    // An exponential sweep: the frequency is f0 times exp(k t / T), going from f0 at the start to
    // f1 at the end of the buffer; f0 and f1 must be positive.
    const double k = std::log(f1 / f0);
    for (int64_t i = 0; i < a.frames(); ++i) {
        double t = double(i) / a.rate;
        double T = n / a.rate;
        double phase = 2.0 * M_PI * f0 * T / k * (std::exp(t / T * k) - 1.0);
        a.at(i, ch) += float(amplitude * std::sin(phase));
    }
}

Audio makeSixChannelMix(int rate, int64_t frames, uint64_t seed) {
    Audio a = makeSilence(rate, 6, frames);
    addSine(a, 0, 440.0, 0.25);
    addNoise(a, 0, 0.05, seed + 1);
    addSine(a, 1, 554.37, 0.25);
    addNoise(a, 1, 0.05, seed + 2);
    addSine(a, 2, 329.63, 0.2);
    addSine(a, 2, 1200.0, 0.05);
    addSine(a, 3, 55.0, 0.3);
    addNoise(a, 4, 0.12, seed + 3);
    addSine(a, 4, 880.0, 0.05);
    addNoise(a, 5, 0.12, seed + 4);
    addSine(a, 5, 987.77, 0.05);
    // A slow tremolo on the surrounds so no channel is a scaled copy of another.
    for (int64_t i = 0; i < frames; ++i) {
        // g swings between 0.5 and 1.0 at 0.7 Hz; channel 5 gets 1.5 - g, which is at its high
        // point when channel 4 is at its low one.
        float g = float(0.75 + 0.25 * std::sin(2.0 * M_PI * 0.7 * double(i) / rate));
        a.at(i, 4) *= g;
        a.at(i, 5) *= 1.5f - g;
    }
    return a;
}

double rms(const Audio& a, int ch, int64_t from, int64_t to) {
    // A negative end or one past the last frame means the end of the buffer; an empty range gives
    // 0.
    if (to < 0 || to > a.frames()) to = a.frames();
    if (to <= from) return 0.0;
    double s = 0.0;
    for (int64_t i = from; i < to; ++i) s += double(a.at(i, ch)) * a.at(i, ch);
    return std::sqrt(s / double(to - from));
}

double peak(const Audio& a, int ch) {
    double p = 0.0;
    for (int64_t i = 0; i < a.frames(); ++i) p = std::max(p, double(std::fabs(a.at(i, ch))));
    return p;
}

int64_t peakFrame(const Audio& a, int ch) {
    int64_t at = 0;
    float p = 0.0f;
    for (int64_t i = 0; i < a.frames(); ++i)
        if (std::fabs(a.at(i, ch)) > p) {
            p = std::fabs(a.at(i, ch));
            at = i;
        }
    return at;
}

}  // namespace vtest

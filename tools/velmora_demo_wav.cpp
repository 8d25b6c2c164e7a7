// Writes the demo's six-channel test WAV (L, R, C, LFE, Ls, Rs; 48000 Hz, 16-bit, extensible):
// different music-like content in every channel, so the encoder's multichannel pre-scan accepts it.
//   velmora_demo_wav OUT.wav [seconds [rate]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tonbase.h"

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kChannels = 6;
constexpr double kPi = 3.14159265358979323846;

// Small deterministic noise source.
struct Noise {
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }
};

// A plucked note: a few decaying harmonics.
double pluck(double t, double freq) {
    if (t < 0.0) return 0.0;
    double v = 0.0;
    for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * kPi * freq * h * t) * std::exp(-t * (2.0 + h)) / h;
    return v;
}

void render(std::vector<float>& out, int64_t frames, int rate) {
    static const double melodyL[] = {220.0, 261.63, 329.63, 293.66, 246.94, 329.63, 392.0, 349.23};
    static const double melodyR[] = {164.81, 196.0, 220.0, 246.94, 196.0, 174.61, 220.0, 261.63};
    Noise n1{1}, n2{2}, n3{3};
    float ambL = 0.0f, ambR = 0.0f;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double beat = 0.5;
        const int note = int(t / beat);
        const double inNote = t - note * beat;
        float* f = &out[size_t(i) * kChannels];
        f[0] = float(0.30 * pluck(inNote, melodyL[note % 8]) + 0.01 * n1.next());
        f[1] = float(0.30 * pluck(std::fmod(t + 0.25, beat), melodyR[(note + 3) % 8]));
        // Centre: a voice-like tone with vibrato and a syllable envelope.
        const double vib = 140.0 * (1.0 + 0.01 * std::sin(2.0 * kPi * 5.5 * t));
        const double syllable = std::pow(std::sin(kPi * std::fmod(t, 0.4) / 0.4), 2.0);
        f[2] = float(0.2 * syllable * (std::sin(2 * kPi * vib * t) + 0.5 * std::sin(2 * kPi * 2 * vib * t) +
                                       0.3 * std::sin(2 * kPi * 3 * vib * t)));
        // LFE: a low thump on every beat.
        f[3] = float(0.4 * std::sin(2.0 * kPi * 45.0 * inNote) * std::exp(-inNote * 8.0));
        // Surrounds: independent, slowly swelling ambience.
        ambL = 0.97f * ambL + 0.03f * n2.next();
        ambR = 0.97f * ambR + 0.03f * n3.next();
        const double swell = 0.6 + 0.4 * std::sin(2.0 * kPi * 0.13 * t);
        f[4] = float(1.2 * swell * ambL + 0.05 * std::sin(2 * kPi * 523.25 * t));
        f[5] = float(1.2 * (1.6 - swell) * ambR + 0.05 * std::sin(2 * kPi * 659.25 * t));
    }
}

// Writes 16-bit extensible WAV through the library's WAV output handler.
bool writeDemoWav(const char* path, const std::vector<float>& samples, int64_t frames, int rate) {
    try {
        TBLibraryManager manager;
        std::vector<int32_t> ids = manager.GetSubsystemTypeIds();
        auto* files = ids.empty() ? nullptr : dynamic_cast<TBFileSubsystem*>(manager.AcquireSubsystem(ids[0]));
        if (!files) return false;
        int32_t index = 0;
        TBFileOutputHandler* out = files->CreateOutputHandler(path, index);
        bool ok = out && out->SetSettings(rate, kChannels, {}, kTBSampleFormatInteger, 16) &&
                  out->Write(samples.data(), uint32_t(frames)) && out->Close();
        manager.ReleaseSubsystem(files);
        return ok;
    } catch (const TBException& e) {
        std::fprintf(stderr, "%s\n", e.Text().c_str());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.wav [seconds [rate]]\n", argv[0]);
        return 1;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (!(seconds > 0.0 && seconds < 3600.0)) {
        std::fprintf(stderr, "seconds must be between 0 and 3600\n");
        return 1;
    }
    const int rate = argc > 3 ? std::atoi(argv[3]) : kDefaultRate;
    if (rate < 8000 || rate > 192000) {
        std::fprintf(stderr, "rate must be between 8000 and 192000 Hz\n");
        return 1;
    }
    const int64_t frames = int64_t(seconds * rate);
    std::vector<float> samples(size_t(frames) * kChannels);
    render(samples, frames, rate);
    if (!writeDemoWav(argv[1], samples, frames, rate)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "wrote %s: %d Hz, %d channels, %.1f s\n", argv[1], rate, kChannels, seconds);
    return 0;
}

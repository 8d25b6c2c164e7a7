// Writes the demo's six-channel test WAV (L, R, C, LFE, Ls, Rs; 48000 Hz, 16-bit, extensible):
// different music-like content in every channel, so the encoder's multichannel pre-scan accepts it.
//   velmora_demo_wav OUT.wav [SECONDS [RATE]] [-q]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "progress_line.h"
#include "tonbase.h"

namespace {

constexpr int kDefaultRate = 48000;
// Each frame is six interleaved floats in the order L, R, C, LFE, Ls, Rs.
constexpr int kChannels = 6;
constexpr double kPi = 3.14159265358979323846;

// Small deterministic noise source.
struct Noise {
    // Set by aggregate initialisation; each seed gives its own sequence.
    uint32_t state;
    float next() {
        // Linear congruential step; unsigned arithmetic wraps it modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, shifted by 2^23 and scaled: 0 gives -1.0, 2^24-1 gives just under 1.0.
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }
};

// A plucked note: a few decaying harmonics.
double pluck(double t, double freq) {
    // A note before its start is silent.
    if (t < 0.0) return 0.0;
    double v = 0.0;
    // Harmonic h has amplitude 1/h and decays at 2+h per second, so the higher harmonics fade
    // first.
    for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * kPi * freq * h * t) * std::exp(-t * (2.0 + h)) / h;
    return v;
}

// The signal, rendered block by block (an hour of six channels does not fit in memory at once).
class DemoSignal {
public:
    explicit DemoSignal(int rate) : rate_(rate) {}
    void render(float* out, int64_t frames);

private:
    int rate_;
    // Absolute frame index carried across calls, so that consecutive blocks join without a jump;
    // the ambience filter state is carried the same way.
    int64_t next_ = 0;
    Noise n1_{1}, n2_{2}, n3_{3};
    float ambL_ = 0.0f, ambR_ = 0.0f;
};

void DemoSignal::render(float* out, int64_t frames) {
    static const double melodyL[] = {220.0, 261.63, 329.63, 293.66, 246.94, 329.63, 392.0, 349.23};
    static const double melodyR[] = {164.81, 196.0, 220.0, 246.94, 196.0, 174.61, 220.0, 261.63};
    for (int64_t k = 0; k < frames; ++k) {
        const int64_t i = next_ + k;
        // Time comes from the absolute frame index, not from the position in the block.
        const double t = double(i) / rate_;
        const double beat = 0.5;
        // Half-second beats: at t = 1.3 s the note is 2 and inNote is 0.3 s.
        const int note = int(t / beat);
        const double inNote = t - note * beat;
        float* f = &out[size_t(k) * kChannels];
        // note % 8 cycles through the eight melody pitches.
        f[0] = float(0.30 * pluck(inNote, melodyL[note % 8]) + 0.01 * n1_.next());
        // The right voice is offset by a quarter beat and three notes, so the two channels differ.
        f[1] = float(0.30 * pluck(std::fmod(t + 0.25, beat), melodyR[(note + 3) % 8]));
        // Centre: a voice-like tone with vibrato and a syllable envelope.
        const double vib = 140.0 * (1.0 + 0.01 * std::sin(2.0 * kPi * 5.5 * t));
        // A squared sine over 0.4 s, zero at each boundary, shapes the syllables.
        const double syllable = std::pow(std::sin(kPi * std::fmod(t, 0.4) / 0.4), 2.0);
        f[2] = float(0.2 * syllable * (std::sin(2 * kPi * vib * t) + 0.5 * std::sin(2 * kPi * 2 * vib * t) +
                                       0.3 * std::sin(2 * kPi * 3 * vib * t)));
        // LFE: a low thump on every beat.
        f[3] = float(0.4 * std::sin(2.0 * kPi * 45.0 * inNote) * std::exp(-inNote * 8.0));
        // Surrounds: independent, slowly swelling ambience.
        ambL_ = 0.97f * ambL_ + 0.03f * n2_.next();
        ambR_ = 0.97f * ambR_ + 0.03f * n3_.next();
        // Swell runs from 0.2 to 1.0 and 1.6 - swell from 0.6 to 1.4, so the two surrounds swell
        // in opposite phase.
        const double swell = 0.6 + 0.4 * std::sin(2.0 * kPi * 0.13 * t);
        f[4] = float(1.2 * swell * ambL_ + 0.05 * std::sin(2 * kPi * 523.25 * t));
        f[5] = float(1.2 * (1.6 - swell) * ambR_ + 0.05 * std::sin(2 * kPi * 659.25 * t));
    }
    next_ += frames;
}

// Writes 16-bit extensible WAV through the library's WAV output handler ("-": the standard output).
bool writeDemoWav(const char* path, int64_t frames, int rate, bool quiet) {
    // One second at 48000 Hz per block; the buffer holds 48000 × 6 floats.
    constexpr int64_t kBlockFrames = 48000;
    try {
        TBLibraryManager manager;
        std::vector<int32_t> ids = manager.GetSubsystemTypeIds();
        // The first subsystem type is taken; with none, the function returns false.
        auto* files = ids.empty() ? nullptr : dynamic_cast<TBFileSubsystem*>(manager.AcquireSubsystem(ids[0]));
        if (!files) return false;
        int32_t index = 0;
        TBFileOutputHandler* out = files->CreateOutputHandler(path, index);
        // ok is false when no handler was created, so the loop never runs.
        bool ok = out && out->SetSettings(rate, kChannels, {}, kTBSampleFormatInteger, 16);
        DemoSignal signal(rate);
        std::vector<float> block(size_t(kBlockFrames) * kChannels);
        velmora::cli::ProgressLine progress("Writing", quiet);
        for (int64_t done = 0; ok && done < frames;) {
            // The last block is shorter when frames is not a multiple of the block size.
            const int64_t n = std::min(kBlockFrames, frames - done);
            signal.render(block.data(), n);
            ok = out->Write(block.data(), uint32_t(n));
            done += n;
            progress.fraction(double(done), double(frames));
        }
        // Close runs only after every write has succeeded.
        ok = ok && out->Close();
        manager.ReleaseSubsystem(files);
        return ok;
    } catch (const TBException& e) {
        std::fprintf(stderr, "%s\n", e.Text().c_str());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = velmora::cli;
    static const cli::Program kProgram{
        "velmora_demo_wav",
        "usage: velmora_demo_wav OUT.wav [SECONDS [RATE]] [-q]\n"
        "Writes the demo's six-channel test signal (L R C LFE Ls Rs, 16-bit extensible WAV).\n"
        "  OUT.wav    the WAV file, or - for the standard output\n"
        "  SECONDS    its length, more than 0 and less than 3600 (default 20)\n"
        "  RATE       its sample rate, 8000 to 192000 Hz (default 48000)\n"
        "  -q         no progress line and no report, only errors\n"
        "  --help     this text\n"
        "  --version  the version\n"};
    const cli::CommandLine line(argc, argv, {});
    if (cli::answerHelpOrVersion(line, kProgram)) return cli::kSuccess;
    if (!line.problem().empty()) return cli::usageError(kProgram, line.problem());
    const std::vector<std::string>& args = line.operands();
    // Up to three operands: the output, the seconds and the rate.
    if (args.empty() || args.size() > 3) return cli::usageError(kProgram, "an output file is needed");
    // atof gives 0 for text that is not a number, which the range check then rejects.
    const double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 20.0;
    if (!(seconds > 0.0 && seconds < 3600.0)) return cli::fail(kProgram, "seconds must be between 0 and 3600");
    // atoi likewise gives 0 for a non-number, which falls below 8000.
    const int rate = args.size() > 2 ? std::atoi(args[2].c_str()) : kDefaultRate;
    if (rate < 8000 || rate > 192000) return cli::fail(kProgram, "rate must be between 8000 and 192000 Hz");
    // Truncated toward zero: 20 s at 48000 Hz gives 960000 frames.
    const int64_t frames = int64_t(seconds * rate);
    if (!writeDemoWav(args[0].c_str(), frames, rate, line.quiet()))
        return cli::fail(kProgram, "could not write " + args[0]);
    if (!line.quiet())
        std::fprintf(stderr, "wrote %s: %d Hz, %d channels, %.1f s\n", args[0].c_str(), rate, kChannels, seconds);
    return cli::kSuccess;
}

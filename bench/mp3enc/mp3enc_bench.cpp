// Per-granule costs of the encoder's stages and of a whole mp3encEncode call in each build.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "coding_loop.h"
#include "filterbank.h"
#include "mp3enc.h"
#include "analysis_record.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

// s >> 8 keeps the top 24 bits; subtracting 2^23 and dividing by 2^23 gives [-1, 1), e.g. s >> 8
// == 0 yields -level. The seed is fixed, so every call with the same n returns the same sequence.
std::vector<float> noise(size_t n, float level) {
    std::vector<float> x(n);
    uint32_t s = 1;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = level * (float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23));
    }
    return x;
}

void polyphaseGranule(benchmark::State& state) {
    const auto x = noise(576, 8000.0f);
    // p is reset once and then carries over iterations, so the filter history keeps taking the
    // same granule again.
    PolyphaseState p;
    polyanaReset(p);
    auto sb = std::make_unique<SubbandBuffer>();
    for (auto _ : state) {
        polyanaProcess(p, x.data(), 1, *sb);
        benchmark::DoNotOptimize(sb->sample[5][20]);
    }
}
BENCHMARK(polyphaseGranule);

void mdctLongGranule(benchmark::State& state) {
    const auto x = noise(32 * 36, 8000.0f);
    auto sb = std::make_unique<SubbandBuffer>();
    // Subband k takes samples 36k through 36k + 35 of x, filling all 32 × 36 entries.
    for (int k = 0; k < 32; ++k)
        for (int n = 0; n < 36; ++n) sb->sample[k][n] = x[size_t(36 * k + n)];
    float lines[576];
    for (auto _ : state) {
        // lines is rebuilt from the unchanged sb on every pass, so aliasReduce always starts from
        // the same MDCT output.
        mdctLong(*sb, lines, kBlockNormal);
        aliasReduce(lines);
        benchmark::DoNotOptimize(lines[100]);
    }
}
BENCHMARK(mdctLongGranule);

// The psychoacoustic model on one long granule of noise (FFT, unpredictability, spreading,
// thresholds, mapping, entropy).
void psychoacousticModel(benchmark::State& state) {
    auto config = std::make_unique<PsyConfig>();
    analysisConfigure(*config, 44100, 22050.0f, 192000, 0);
    auto s = std::make_unique<PsyChannelState>();
    analysisReset(*config, *s);
    auto a = std::make_unique<ChannelAnalysis>();
    // The time signal is kPsyLookback + 576 + 144 samples long, and x is a separate 576-line noise
    // spectrum.
    const auto time = noise(size_t(kPsyLookback + 576 + 144), 3000.0f);
    const auto x = noise(576, 3000.0f);
    for (auto _ : state) {
        // spectrum and blockType are restored each iteration, so every pass starts from the same
        // input whatever analyseChannel writes into a.
        std::copy(x.begin(), x.end(), a->spectrum);
        a->blockType = kBlockNormal;
        analyseChannel(*config, *s, time.data(), *a);
        benchmark::DoNotOptimize(a->peTotal);
    }
}
BENCHMARK(psychoacousticModel);

void codingLoopStereoGranule(benchmark::State& state) {
    auto config = std::make_unique<PsyConfig>();
    analysisConfigure(*config, 44100, 22050.0f, 192000, 0);
    auto record = std::make_unique<GranuleRecord>();
    const auto time = noise(size_t(kPsyLookback + 576 + 144), 3000.0f);
    // Each channel is analysed once with its own fresh PsyChannelState, dropped at the end of the
    // loop body; the two channels get noise levels 3000 and 4000.
    for (int ch = 0; ch < 2; ++ch) {
        auto s = std::make_unique<PsyChannelState>();
        analysisReset(*config, *s);
        const auto x = noise(576, 3000.0f + 1000.0f * ch);
        std::copy(x.begin(), x.end(), record->channel[ch].spectrum);
        record->channel[ch].blockType = kBlockNormal;
        analyseChannel(*config, *s, time.data(), record->channel[ch]);
    }
    ChannelElementState element;
    channelElementOpen(element, 5760.0f, 96000, 2.0f);
    auto coding = std::make_unique<GranuleChannelCoding[]>(2);
    const GranuleBudget budget{2363, 1000, 2672, 0};
    for (auto _ : state) {
        // codeGranule works on a copy, so every iteration starts from the same analysis; the
        // copy's cost is inside the timed loop.
        auto copy = *record;
        benchmark::DoNotOptimize(codeGranule(element, copy, 2, budget, 0, 0, coding.get()).bits[0]);
    }
}
BENCHMARK(codingLoopStereoGranule);

// A whole stereo granule through mp3encEncode; argument 1 forces the generic build.
void encodeStereoGranule(benchmark::State& state) {
    // The variable is set only for the mp3encOpen call and removed right after, so the timed loop
    // and later benchmarks run with it unset.
    if (state.range(0)) setenv("VELMORA_MP3ENC_GENERIC", "1", 1);
    else unsetenv("VELMORA_MP3ENC_GENERIC");
    Mp3EncConfig c;
    mp3encSetDefaults(&c);
    c.sampleRate = 44100;
    c.bitRate = 192000;
    c.inputChannels = c.outputChannels = 2;
    c.jointStereo = 1;
    Mp3EncHandle h = nullptr;
    mp3encOpen(&c, &h);
    unsetenv("VELMORA_MP3ENC_GENERIC");
    std::vector<float> x(1152);
    std::vector<uint8_t> out(8192);
    uint32_t s = 7;
    double t = 0;
    for (auto _ : state) {
        // x holds 576 interleaved stereo frames: 220 Hz at 8000 on the left and 330 Hz at 6000 on
        // the right. The same noise value is added on the left and subtracted on the right. t
        // keeps advancing across iterations, so the tones stay continuous.
        for (size_t i = 0; i < 576; ++i, t += 1.0 / 44100) {
            s = s * 1664525u + 1013904223u;
            const float n = 1500.0f * (float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23));
            x[2 * i] = float(8000.0 * std::sin(2 * M_PI * 220.0 * t)) + n;
            x[2 * i + 1] = float(6000.0 * std::sin(2 * M_PI * 330.0 * t)) - n;
        }
        int32_t produced = 0;
        // 1152 is the whole length of x, both channels of 576 frames.
        mp3encEncode(h, x.data(), 1152, out.data(), int32_t(out.size()), &produced, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(produced);
    }
    mp3encClose(h);
}
// Arg(1), the generic build, is registered first, so it runs before Arg(0).
BENCHMARK(encodeStereoGranule)->Arg(1)->Arg(0)->ArgName("generic");

}  // namespace

BENCHMARK_MAIN();

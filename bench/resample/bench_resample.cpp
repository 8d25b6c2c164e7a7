// Per-block cost of the converter as the engine drives it: one MP3 frame of output per call.
#include <benchmark/benchmark.h>

#include <cmath>

#include "resample.h"

namespace {

void convertBlocks(benchmark::State& state) {
    // The three arguments are input rate, output rate and channel count.
    const int32_t inRate = int32_t(state.range(0));
    const int32_t outRate = int32_t(state.range(1));
    const int32_t channels = int32_t(state.range(2));
    double cutoff = 24000.0;
    // The cut-off is min(24000, outRate / 2, inRate / 2). For 44100 to 48000 that is 22050, with a
    // transition width of 0.1 × cut-off, 2205.
    cutoff = std::fmin(cutoff, outRate / 2);
    cutoff = std::fmin(cutoff, inRate / 2);
    const ResamplerFilterRequest filterRequest{75.0f, float(cutoff), float(0.1 * cutoff), 1.0f, 0.0f};
    // Method 11 is chosen only for an exact halving, here 96000 to 48000; every other pair uses
    // 16.
    const int32_t method = inRate == 2 * outRate ? 11 : 16;
    Resampler* r = nullptr;
    // Each call produces channels × 1152 output floats, one MP3 frame per channel.
    if (resampleOpen(&r, inRate, outRate, channels, 0, channels * 1152, method, 9, &filterRequest, nullptr) != 0) {
        state.SkipWithError("resampleOpen failed");
        return;
    }
    int64_t frames = 0;
    uint32_t seed = 1;
    for (auto _ : state) {
        float* buffer = nullptr;
        int32_t need = 0, outCount = 0;
        // resampleBuffers reports where and how many input floats the next call needs; they are
        // filled with LCG noise scaled to [-1, 1).
        resampleBuffers(r, &buffer, &need, &outCount);
        for (int32_t i = 0; i < need; ++i) {
            seed = seed * 1664525u + 1013904223u;
            buffer[i] = float(int32_t(seed)) * (1.0f / 2147483648.0f);
        }
        float* output = nullptr;
        resampleProcess(r, buffer, need, &output, &outCount, nullptr);
        benchmark::DoNotOptimize(output[0]);
        // outCount / channels turns interleaved floats into output frames, and kIsRate reports
        // them per second.
        frames += outCount / channels;
    }
    state.counters["out_frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    resampleClose(r);
}

}  // namespace

BENCHMARK(convertBlocks)
    ->Args({44100, 48000, 2})
    ->Args({48000, 44100, 2})
    ->Args({96000, 48000, 2})
    ->Args({22050, 44100, 2})
    ->Args({32000, 44100, 2})
    ->Args({44100, 48000, 6});

BENCHMARK_MAIN();

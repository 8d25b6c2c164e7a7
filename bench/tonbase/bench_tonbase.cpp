// Reading a six-channel WAV file in 1152-frame blocks (the encoder's pattern) and
// writing one, per sample format. TB_BENCH_FILE names a file to read instead of the
// generated ones (compare_sox.sh uses it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tonbase.h"

namespace {

// Ten seconds at 48000 Hz: 480000 frames, so each generated file holds 480000 * 6 samples.
constexpr int kChannels = 6;
constexpr uint32_t kFrames = 48000 * 10;
constexpr uint32_t kBlock = 1152;

// Each channel carries a sine whose step grows with the channel number, plus noise from a linear
// congruential generator whose state runs on across channels and frames, so every call gives the
// same samples.
std::vector<float> testSignal() {
    std::vector<float> s(size_t(kFrames) * kChannels);
    uint32_t noise = 1;
    for (uint32_t i = 0; i < kFrames; ++i)
        for (int ch = 0; ch < kChannels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            // The noise, as a signed 32-bit value times 2^-33, stays within about +-0.25, so with
            // the 0.5 sine every sample stays inside full scale.
            s[size_t(i) * kChannels + size_t(ch)] =
                0.5f * std::sin(0.01f * float(i) * float(ch + 1)) + float(int32_t(noise)) * 0x1p-33f;
        }
    return s;
}

std::string tempName(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    // Falls back to /tmp when TMPDIR is unset.
    return std::string(dir ? dir : "/tmp") + "/tonbase_bench_" + tag + ".wav";
}

bool writeFile(TBToolManager& tm, const std::string& path, int32_t format, int32_t bits, const std::vector<float>& s) {
    TBGenericWaveFileOutputHandler out(path, &tm);
    out.SetSettings(48000, kChannels, {}, format, bits);
    // Close runs only when Write succeeded; false when either fails.
    return out.Write(s.data(), kFrames) && out.Close();
}

// Each iteration reads the whole file block by block; frames add up over all iterations, so the
// item and byte counts are totals, and the rate counter turns them into seconds of audio per
// second.
void readWholeFile(benchmark::State& state, const std::string& path) {
    TBToolManager tm;
    TBGenericWaveFileInputHandler in(path, &tm);
    int32_t rate, channels, reserved, bytesPerFrame;
    std::vector<int32_t> speakers;
    in.GetSettings(rate, channels, speakers, reserved, bytesPerFrame);
    in.SetBlockLength(kBlock);
    std::vector<float> block(size_t(kBlock) * size_t(channels));
    int64_t frames = 0;
    for (auto _ : state) {
        // Rewinds, so that every iteration starts at the first frame.
        in.Seek(0, 0);
        for (;;) {
            in >> block.data();
            // A read that leaves the handler not good ends the pass and is not counted.
            if (!in.IsGood()) break;
            frames += in.GetFramesRead();
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * bytesPerFrame);
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_Read(benchmark::State& state) {
    const int32_t format = int32_t(state.range(0));
    const int32_t bits = int32_t(state.range(1));
    // One file per format and bit depth, e.g. a name ending "_16.wav".
    const std::string path = tempName((std::to_string(format) + "_" + std::to_string(bits)).c_str());
    {
        TBToolManager tm;
        if (!writeFile(tm, path, format, bits, testSignal())) {
            state.SkipWithError("cannot write the test file");
            return;
        }
    }
    readWholeFile(state, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_Read)->Args({kTBSampleFormatInteger, 16})->Args({kTBSampleFormatInteger, 24})
    ->Args({kTBSampleFormatFloat, 32})->Unit(benchmark::kMillisecond);

void BM_ReadGivenFile(benchmark::State& state) {
    const char* path = std::getenv("TB_BENCH_FILE");
    if (path == nullptr) {
        state.SkipWithError("TB_BENCH_FILE is not set");
        return;
    }
    readWholeFile(state, path);
}
BENCHMARK(BM_ReadGivenFile)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
    const int32_t format = int32_t(state.range(0));
    const int32_t bits = int32_t(state.range(1));
    const std::string path = tempName("write");
    const std::vector<float> s = testSignal();
    TBToolManager tm;
    // The result of writeFile is not checked here; each iteration rewrites the same file.
    for (auto _ : state) writeFile(tm, path, format, bits, s);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    std::remove(path.c_str());
}
BENCHMARK(BM_Write)->Args({kTBSampleFormatInteger, 16})->Args({kTBSampleFormatInteger, 24})
    ->Args({kTBSampleFormatFloat, 32})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

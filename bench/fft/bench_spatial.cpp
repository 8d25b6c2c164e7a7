// The whole spatial analyser per MP3 frame (two analysis frames: 12 forward and 4 inverse FFTs,
// cues, down-mix, cue coding), and the payload sizes it writes on varied six-channel material.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "spatial_analyzer.h"

namespace {

struct Random {
    uint64_t s;
    double uniform() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return double(s >> 11) / double(1ULL << 53);
    }
    double gaussian() { return std::sqrt(-2.0 * std::log(std::max(uniform(), 1e-12))) * std::cos(6.283185307 * uniform()); }
};

// kind 0: independent noise in all channels; 1: one panned tone; 2: correlated bed with centre
// voice-like harmonics; 3: silence; 4: independent noise switching channels on and off per frame.
std::vector<float> material(int kind, int frames, int rate) {
    std::vector<float> x(size_t(frames) * 1152 * 6, 0.0f);
    Random r{uint64_t(kind + 1) * 7919};
    for (size_t n = 0; n < x.size() / 6; ++n) {
        const double t = double(n) / rate;
        const double common = r.gaussian();
        for (int c = 0; c < 6; ++c) {
            double v = 0.0;
            switch (kind) {
                case 0: v = 0.3 * r.gaussian(); break;
                case 1: v = (c == 0 || c == 2) ? 0.3 * (c == 0 ? 1.0 : 0.5) * std::sin(6.283185307 * 440.0 * t) : 0.0; break;
                case 2:
                    v = 0.05 * (0.7 * common + 0.3 * r.gaussian());
                    if (c == 2) v += 0.2 * std::sin(6.283185307 * 150.0 * t) * std::max(0.0, std::sin(6.283185307 * 3.0 * t));
                    if (c == 3) v = 0.2 * std::sin(6.283185307 * 50.0 * t);
                    break;
                case 3: v = 0.0; break;
                case 4: v = ((n / 576 + size_t(c)) % 3 == 0) ? 0.9 * r.gaussian() : 0.0; break;
            }
            x[n * 6 + size_t(c)] = float(std::clamp(v, -1.0, 1.0) * 32768.0);
        }
    }
    return x;
}

void BM_AnalyserPerMp3Frame(benchmark::State& state) {
    const int kind = int(state.range(0));
    constexpr int kFrames = 64;
    auto x = material(kind, kFrames, 44100);
    SpatialAnalyzer* a = bccencCreate();
    bccencInit(a, 44100, 6, 2, 1201, 0);
    std::vector<float> mix(2 * 1152);
    uint8_t payload[1024];
    int frame = 0;
    int64_t bytesTotal = 0;
    for (auto _ : state) {
        int32_t bytes = 0, count = 0;
        bccencProcessFrame(a, x.data() + size_t(frame) * 1152 * 6, 1152 * 6, payload, &bytes, mix.data(), &count);
        bytesTotal += bytes;
        frame = (frame + 1) % kFrames;
    }
    state.counters["payload_bytes"] = benchmark::Counter(double(bytesTotal), benchmark::Counter::kAvgIterations);
    // Real-time factor: 1152 samples at 44100 Hz per iteration.
    state.counters["x_realtime"] =
        benchmark::Counter(1152.0 / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
    bccencFree(a);
}
BENCHMARK(BM_AnalyserPerMp3Frame)->DenseRange(0, 4);

// Payload sizes: mean and largest over longer runs of each kind, at both rates.
void reportPayloadSizes() {
    for (int rate : {44100, 48000}) {
        for (int kind = 0; kind < 5; ++kind) {
            auto x = material(kind, 200, rate);
            SpatialAnalyzer* a = bccencCreate();
            bccencInit(a, rate, 6, 2, 1201, 0);
            std::vector<float> mix(2 * 1152);
            uint8_t payload[1024];
            double sum = 0.0;
            int largest = 0;
            for (int f = 0; f < 200; ++f) {
                int32_t bytes = 0, count = 0;
                bccencProcessFrame(a, x.data() + size_t(f) * 1152 * 6, 1152 * 6, payload, &bytes, mix.data(), &count);
                sum += bytes;
                largest = std::max(largest, int(bytes));
            }
            std::printf("payload bytes, %d Hz, material %d: mean %.1f, max %d (limit 85)\n", rate, kind, sum / 200.0,
                        largest);
            bccencFree(a);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    reportPayloadSizes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

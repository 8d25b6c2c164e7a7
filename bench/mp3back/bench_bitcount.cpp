// Speed of countGranuleBits (fixed region rule and full split search) and of writing a frame,
// on spectra shaped like coded music: large values at low frequencies falling off, a tail of
// zeros and ones, zeros above.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bit_count.h"
#include "frame_writer.h"
#include "rate_control.h"

namespace {

mp3::GranuleChannelCoding musicLike(std::mt19937& rng, int blockType, double scale) {
    mp3::GranuleChannelCoding g;
    // The memset zeroes every field that is not set below.
    std::memset(&g, 0, sizeof g);
    g.blockType = blockType;
    g.codedLines = 576;
    std::exponential_distribution<double> laplace(1.0);
    for (int i = 0; i < 576; ++i) {
        const int line = blockType == 2 ? i % 192 * 3 : i;
        const double level = scale * std::exp(-line / 90.0);
        const int v = line > 440 ? 0 : int(laplace(rng) * level);
        g.quant[i] = (rng() & 1) ? v : -v;
    }
    // Each of the 39 scalefactors is drawn from 0 to 3.
    for (int k = 0; k < 39; ++k) g.scalefac[k] = int(rng() % 4);
    return g;
}

void countBits(benchmark::State& state) {
    const int search = int(state.range(0)), blockType = int(state.range(1));
    std::mt19937 rng(1);
    std::vector<mp3::GranuleChannelCoding> records;
    // The scale cycles through 4, 10, 16, ..., 46 over eight values, repeating across the 64
    // records.
    for (int i = 0; i < 64; ++i) records.push_back(musicLike(rng, blockType, 4.0 + i % 8 * 6.0));
    size_t i = 0;
    int64_t bits = 0;
    for (auto _ : state) {
        // Iterations step through the 64 records in turn, so the count runs over varied spectra
        // rather than one.
        bits += mp3::countGranuleBits(records[i++ % records.size()], 0, search);
        benchmark::DoNotOptimize(bits);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bits/granule"] = double(bits) / double(state.iterations());
}
// Three cases: fixed region rule on long blocks, full split search on long blocks, and fixed rule
// on short blocks.
BENCHMARK(countBits)->ArgNames({"search", "block"})->Args({0, 0})->Args({1, 0})->Args({0, 2});

void writeFrames(benchmark::State& state) {
    std::mt19937 rng(2);
    mp3::FrameWriter writer;
    mp3::FrameSizeControl control;
    writer.open(1, 192000, 44100, 1, 0, 0, 1, 0);
    control.open(192000, 44100, 0);
    mp3::GranuleChannelCoding frames[8][2][2];
    for (auto& f : frames)
        for (auto& row : f)
            for (auto& r : row) {
                r = musicLike(rng, 0, 6.0);
                // Each prepared record goes through countGranuleBits once outside the timed loop;
                // the returned count is discarded.
                mp3::countGranuleBits(r, 0, 0);
            }
    std::vector<uint8_t> out(16384);
    uint8_t packet[89] = {};
    size_t n = 0;
    for (auto _ : state) {
        mp3::GranuleChannelCoding gr[2][2];
        // Each iteration works on a fresh copy of one of the eight prepared frames, so whatever
        // writeFrame does to gr never carries into later iterations.
        std::memcpy(gr, frames[n++ % 8], sizeof gr);
        int index, padding;
        control.choose(&index, &padding);
        // count starts at 89, the size of packet.
        int32_t produced = 0, count = 89, accounts[2];
        const int32_t bits = writer.writeFrame(gr, index, padding, 0, packet, &count, 712, nullptr, out.data(),
                                               int32_t(out.size()), &produced, accounts);
        // A negative return from writeFrame ends the benchmark with an error instead of timing
        // refused frames.
        if (bits < 0) {
            state.SkipWithError("frame refused");
            break;
        }
        benchmark::DoNotOptimize(produced);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeFrames);

}  // namespace

BENCHMARK_MAIN();

// Google Benchmark kernels of the frame decoder: the polyphase synthesis per time slot, the
// 18-point DCT-IV of the IMDCT, and whole frames decoded from memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame_decoder.h"
#include "l3_hybrid.h"
#include "l3_synthesis.h"

namespace {

void BM_Synthesis32(benchmark::State& state) {
    velmora::l3::SynthesisState s;
    velmora::l3::resetSynthesis(s);
    float in[32], out[32];
    for (int i = 0; i < 32; ++i) in[i] = 0.01f * float(i % 7) - 0.03f;
    for (auto _ : state) {
        velmora::l3::synthesize(s, in, out, 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_Synthesis32);

void BM_Dct4x18(benchmark::State& state) {
    float x[18], y[18];
    for (int i = 0; i < 18; ++i) x[i] = 0.1f * float(i) - 0.5f;
    for (auto _ : state) {
        velmora::l3::dct4x18(x, y);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_Dct4x18);

// A stream of frames with random side information and main data exercises every stage.
void BM_DecodeFrames(benchmark::State& state) {
    std::vector<uint8_t> stream;
    uint32_t r = 12345;
    for (int n = 0; n < 64; ++n) {
        const uint8_t header[4] = {0xFF, 0xFB, 0xB4, 0x40};  // 192 kbit/s, 48 kHz, joint stereo
        stream.insert(stream.end(), header, header + 4);
        for (int i = 4; i < 576; ++i) {
            r = r * 1664525u + 1013904223u;
            stream.push_back(uint8_t(r >> 24));
        }
        stream[stream.size() - 572] = 0;  // main_data_begin 0
    }
    velmora::FrameDecoder* dec = nullptr;
    velmora::createFrameDecoder(&dec, {});
    std::vector<float> out(2304);
    long long frames = 0;
    for (auto _ : state) {
        dec->reset();
        size_t used = 0;
        for (;;) {
            used += dec->feed(stream.data() + used, uint32_t(stream.size() - used));
            if (used == stream.size()) dec->endOfInput();
            uint32_t produced = 0;
            const uint32_t status = dec->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0);
            frames += produced > 0;
            if (status == 0x81010004u) break;
        }
    }
    state.SetItemsProcessed(frames);
    delete dec;
}
BENCHMARK(BM_DecodeFrames);

}  // namespace

BENCHMARK_MAIN();

// dump_downmix RATE < six.f32 > stereo.f32 — runs the spatial analyser alone over six-channel
// raw float samples (interleaved L R C LFE Ls Rs, full scale +-1) and writes its stereo
// down-mix, full scale +-1, before the MP3 encoder: the reference against which downmix_nmr.sh
// scores the down-mix coded in a Velmora file.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "spatial_analyzer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dump_downmix RATE < six.f32 > stereo.f32\n");
        return 2;
    }
    constexpr int kFrame = 1152, kEncoderDelay = 1201;
    SpatialAnalyzer* a = bccencCreate();
    if (!a || !bccencInit(a, std::atoi(argv[1]), 6, 2, kEncoderDelay, 0)) return 1;
    std::vector<float> in(6 * kFrame), mix(2 * kFrame);
    uint8_t payload[1024];
    for (;;) {
        const size_t got = std::fread(in.data(), sizeof(float), in.size(), stdin);
        if (got == 0) break;
        for (size_t i = 0; i < in.size(); ++i) in[i] = i < got ? in[i] * 32768.0f : 0.0f;
        int32_t bytes = 0, count = 0;
        if (!bccencProcessFrame(a, in.data(), int32_t(in.size()), payload, &bytes, mix.data(), &count)) return 1;
        for (int i = 0; i < count; ++i) mix[size_t(i)] /= 32768.0f;
        std::fwrite(mix.data(), sizeof(float), size_t(count), stdout);
        if (got < in.size()) break;
    }
    bccencFree(a);
    return 0;
}

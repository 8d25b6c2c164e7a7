// Converts headerless interleaved 32-bit float audio with velmora_resample, set up the way the
// encoder engine sets it up (one MP3 frame of output per block). The converter's delay is
// removed and the tail flushed, so the output lines up with the input like a peer tool's.
//
// velmora_resample_tool IN.f32 OUT.f32 IN_RATE OUT_RATE CHANNELS [BANDWIDTH_HZ]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "error_handler.h"
#include "resample.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s IN.f32 OUT.f32 IN_RATE OUT_RATE CHANNELS [BANDWIDTH_HZ]\n", argv[0]);
        return 1;
    }
    const int32_t inRate = std::atoi(argv[3]);
    const int32_t outRate = std::atoi(argv[4]);
    const int32_t channels = std::atoi(argv[5]);
    const double bandwidth = argc > 6 ? std::atof(argv[6]) : 24000.0;
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out || channels < 1) {
        std::fprintf(stderr, "cannot open files\n");
        return 1;
    }
    // The engine's choices: cut-off min(bandwidth, outRate / 2, inRate / 2), width 0.1 x cut-off,
    // 75 dB; method 11 for an exact halving, else 16; sub-method 9; one MP3 frame per block.
    double cutoff = bandwidth;
    if (cutoff > outRate / 2) cutoff = outRate / 2;
    if (cutoff > inRate / 2) cutoff = inRate / 2;
    ResamplerFilterRequest filterRequest{75.0f, float(cutoff), float(0.1 * cutoff), 1.0f, 0.0f};
    const int32_t method = inRate == outRate ? 0 : (inRate == 2 * outRate ? 11 : 16);
    const int32_t outputBlock = channels * (outRate >= 32000 ? 1152 : 576);
    const int32_t estimate = int32_t(double(inRate) / outRate * (outputBlock / channels) + 0.5) * channels;
    Resampler* r = nullptr;
    ErrorRecord* error = nullptr;
    if (resampleOpen(&r, inRate, outRate, channels, estimate, outputBlock, method, 9,
                     method == 0 ? nullptr : &filterRequest, &error) != 0) {
        char text[600];
        std::fprintf(stderr, "resampleOpen: %s\n", errorDescribe(error, text, sizeof text));
        errorFree(error);
        return 1;
    }
    int64_t skip = resampleDelay(r);
    std::fprintf(stderr, "delay %lld output frames\n", static_cast<long long>(skip));
    int64_t inputFrames = 0, written = 0;
    bool ended = false;
    int64_t wanted = -1;
    while (true) {
        float* buffer = nullptr;
        int32_t need = 0, outCount = 0;
        resampleBuffers(r, &buffer, &need, &outCount);
        size_t got = ended ? 0 : std::fread(buffer, sizeof(float), size_t(need), in);
        inputFrames += int64_t(got) / channels;
        if (got < size_t(need)) {
            if (!ended) {
                ended = true;
                wanted = int64_t(double(inputFrames) * outRate / inRate + 0.5);
            }
            std::memset(buffer + got, 0, (size_t(need) - got) * sizeof(float));
        }
        float* output = nullptr;
        if (resampleProcess(r, buffer, need, &output, &outCount, &error) != 0) {
            char text[600];
            std::fprintf(stderr, "resampleProcess: %s\n", errorDescribe(error, text, sizeof text));
            errorFree(error);
            return 1;
        }
        int64_t frames = outCount / channels;
        int64_t from = skip < frames ? skip : frames;
        skip -= from;
        int64_t take = frames - from;
        if (wanted >= 0 && written + take > wanted) take = wanted - written;
        if (take > 0) std::fwrite(output + from * channels, sizeof(float), size_t(take * channels), out);
        written += take > 0 ? take : 0;
        if (wanted >= 0 && written >= wanted) break;
    }
    resampleClose(r);
    std::fclose(in);
    std::fclose(out);
    return 0;
}

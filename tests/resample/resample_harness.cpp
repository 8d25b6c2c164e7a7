/*
 * Drives a resampler block by block the way the engine does. convert opens it with the engine's
 * method and filter request and records its delay. For each block it fills the buffer the
 * resampler hands out with input or silence, processes it and appends one fixed-size output block.
 * The error chain is freed after every call.
 */
#include "resample_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "error_handler.h"

namespace rtest {

ResamplerFilterRequest engineFilterRequest(int32_t inRate, int32_t outRate, double bandwidth) {
    // Integer division rounds odd rates down, so 44100 to 48000 gives min(24000, 24000, 22050) =
    // 22050.
    double cutoff = std::min({bandwidth, double(outRate / 2), double(inRate / 2)});
    return ResamplerFilterRequest{75.0f, float(cutoff), float(0.1 * cutoff), 1.0f, 0.0f};
}

int32_t engineMethod(int32_t inRate, int32_t outRate) { return inRate == 2 * outRate ? 11 : 16; }

std::string firstMessage(const ErrorRecord* chain) {
    return chain && chain->message ? chain->message : "";
}

Converted convert(int32_t inRate, int32_t outRate, int32_t channels, const std::vector<float>& input,
                  int32_t blocks) {
    Converted result;
    const ResamplerFilterRequest filterRequest = engineFilterRequest(inRate, outRate);
    const int32_t outputBlock = channels * 1152;
    // Input samples expected per output block, rounded to nearest: 44100 to 48000 gives int(1058.4
    // + 0.5) = 1058 per channel.
    const int32_t estimate = int32_t(double(inRate) / outRate * 1152 + 0.5) * channels;
    Resampler* r = nullptr;
    ErrorRecord* error = nullptr;
    // Equal rates use method 0 and pass no filter request.
    const int32_t method = inRate == outRate ? 0 : engineMethod(inRate, outRate);
    int code = resampleOpen(&r, inRate, outRate, channels, estimate, outputBlock, method, 9,
                            method == 0 ? nullptr : &filterRequest, &error);
    EXPECT_EQ(code, 0) << firstMessage(error);
    errorFree(error);
    if (code != 0) return result;
    result.delay = resampleDelay(r);
    size_t taken = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        float* buffer = nullptr;
        int32_t need = 0, outCount = 0;
        resampleBuffers(r, &buffer, &need, &outCount);
        result.blockInput.push_back(need);
        // need can vary from block to block, so it is recorded; once input runs out the buffer is
        // zero-filled.
        for (int32_t i = 0; i < need; ++i, ++taken) buffer[i] = taken < input.size() ? input[taken] : 0.0f;
        float* output = nullptr;
        code = resampleProcess(r, buffer, need, &output, &outCount, &error);
        EXPECT_EQ(code, 0) << firstMessage(error);
        errorFree(error);
        if (code != 0) break;
        EXPECT_EQ(outCount, outputBlock);
        result.samples.insert(result.samples.end(), output, output + outCount);
    }
    resampleClose(r);
    return result;
}

}  // namespace rtest

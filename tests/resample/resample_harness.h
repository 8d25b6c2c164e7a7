// Runs a converter over a whole signal the way the engine does, block by block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "resample.h"

namespace rtest {

// The engine's filter request: cut-off min(bandwidth, outRate / 2, inRate / 2), width 0.1 x
// cut-off, 75 dB.
ResamplerFilterRequest engineFilterRequest(int32_t inRate, int32_t outRate, double bandwidth = 24000.0);
// Method the engine picks: 11 for an exact halving, else 16.
int32_t engineMethod(int32_t inRate, int32_t outRate);

struct Converted {
    std::vector<float> samples;       // interleaved output, delay not removed
    std::vector<int32_t> blockInput;  // interleaved input samples taken per block
    int32_t delay = 0;
};

// Feeds `input` (interleaved), padded with silence, until `blocks` output blocks are made.
// Output blocks hold one MP3 frame (1152 frames per channel). Fails the test on any error.
Converted convert(int32_t inRate, int32_t outRate, int32_t channels, const std::vector<float>& input,
                  int32_t blocks);

// Message of the first record, or "" for no chain.
std::string firstMessage(const ErrorRecord* chain);

}  // namespace rtest

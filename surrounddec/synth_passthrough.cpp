/*
 * Copies decoded PCM into the output slots with no delay, ignoring side information; every frame
 * reports stereo and every configuration is accepted.
 */
#include "synth_passthrough.h"

#include <algorithm>
#include <cstring>

namespace velmora {

void copyToSlots(const float* in, uint32_t frames, int32_t inputChannels, float* out, int32_t outputChannels) {
    // With equal layouts the bytes are identical, so one block copy covers every frame.
    if (inputChannels == outputChannels) {
        std::memcpy(out, in, size_t(frames) * size_t(outputChannels) * sizeof(float));
        return;
    }
    const int32_t copied = std::min(inputChannels, outputChannels);
    for (uint32_t f = 0; f < frames; ++f, in += inputChannels, out += outputChannels) {
        int32_t c = 0;
        for (; c < copied; ++c) out[c] = in[c];
        for (; c < outputChannels; ++c) out[c] = 0.0f;
    }
}

bool PassThroughSynthesiser::configure(int32_t, int32_t) {
    configuredMode_ = kSynthModeStereo;
    return true;
}

bool PassThroughSynthesiser::process(const float* in, uint32_t frames, int32_t inputChannels, const uint8_t*,
                                     uint32_t, float* out, uint32_t capacity, int32_t, bool, bool) {
    outputMode_ = kSynthModeStereo;
    // Fails before writing anything when the output cannot fit; for example, 1152 frames at 6
    // slots need 6912 floats.
    if (inputChannels < 1 || uint64_t(frames) * uint64_t(outputChannels_) > capacity) return false;
    copyToSlots(in, frames, inputChannels, out, outputChannels_);
    return true;
}

}  // namespace velmora

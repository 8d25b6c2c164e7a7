/*
 * Turns decoder floats into clamped, rounded 16-bit samples, and copies slot 0 into slot 1 of each
 * interleaved group in place.
 */
#include "pcm_block.h"

#include <cmath>

namespace velmora {

void floatToPcm16(const float* in, int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        double v = double(in[i]) * 32768.0;  // exact: a power-of-two scale
        // Only NaN compares unequal to itself, and it would pass both clamps.
        if (!(v == v)) v = 0.0;
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        out[i] = int16_t(std::round(v));
    }
}

void copySlot0ToSlot1(int16_t* samples, size_t count, int slots) {
    if (slots < 2) return;
    for (size_t i = 0; i + 1 < count; i += size_t(slots)) samples[i + 1] = samples[i];
}

}  // namespace velmora

// The pass-through delay ring: interleaved samples in, the same samples out a fixed number of
// sample frames later. Stereo that is not synthesised leaves it one granule late, the latency of
// the synthesis path, so that switching between the two never jumps.
#pragma once
#include <stdint.h>

#include <vector>

namespace velmora {

class DelayRing {
public:
    // Allocates `capacity` samples (set-up time); false when memory is short.
    bool create(uint32_t capacity);
    // Empties the ring and fills it with `samples` zeros.
    void clear(uint32_t samples);
    uint32_t capacity() const { return uint32_t(store_.size()); }
    uint32_t fill() const { return fill_; }
    // Appends n samples; false (nothing written) when they would not fit.
    bool write(const float* in, uint32_t n);
    // Takes the n oldest samples; false (nothing read) when fewer are held.
    bool read(float* out, uint32_t n);
    // The n samples that end `distance` samples before the newest one written (0: the newest
    // n), oldest first, without consuming them; false when they are not held.
    bool peek(float* out, uint32_t n, uint32_t distance) const;

private:
    std::vector<float> store_;
    uint32_t writeIndex_ = 0;
    uint32_t readIndex_ = 0;
    uint32_t fill_ = 0;
};

}  // namespace velmora

// Inner products of the polyphase converter, chosen once per converter for the processor.
#pragma once
#include <stdint.h>

struct DotKernels {
    // sum h[k] x[k], k < n; h 16-byte aligned, x unaligned
    float (*dot)(const float* h, const float* x, int32_t n);
    // the same for two coefficient rows against one signal
    void (*dot2)(const float* h0, const float* h1, const float* x, int32_t n, float* s0, float* s1);
};

// SSE kernels where the processor has them (every x86-64, most i686), else portable ones.
DotKernels selectDotKernels();
// The portable kernels, for comparison in tests.
DotKernels portableDotKernels();

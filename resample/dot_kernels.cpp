/*
 * Provides a single and a paired inner-product kernel in a portable form and an SSE form, and
 * picks one pair at run time. selectDotKernels returns the SSE pair only when built with a
 * GNU-compatible compiler for x86 and cpuFeatures reports SSE; otherwise it returns the portable
 * pair.
 */
#include "dot_kernels.h"

#include "cpu_features.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define VELMORA_X86_SSE 1
#include <xmmintrin.h>
#endif

namespace {

// Four partial sums, so that a compiler may keep them in one vector register.
float dotPortable(const float* h, const float* x, int32_t n) {
    float a[4] = {0, 0, 0, 0};
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (int j = 0; j < 4; ++j) a[j] += h[k + j] * x[k + j];
    // The partials are summed pairwise, then the n mod 4 leftover terms are added one by one, so
    // the result can differ in its last bits from a plain running sum.
    float s = (a[0] + a[1]) + (a[2] + a[3]);
    for (; k < n; ++k) s += h[k] * x[k];
    return s;
}

void dot2Portable(const float* h0, const float* h1, const float* x, int32_t n, float* s0, float* s1) {
    *s0 = dotPortable(h0, x, n);
    *s1 = dotPortable(h1, x, n);
}

#if VELMORA_X86_SSE
// Compiled for SSE whatever the target's baseline, and only called when the processor has it:
// the 32-bit Windows build otherwise runs on the x87 unit.
__attribute__((target("sse"))) float horizontalSum(__m128 v) {
    alignas(16) float lanes[4];
    // _mm_store_ps needs the 16-byte alignment given to lanes.
    _mm_store_ps(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

__attribute__((target("sse"))) float dotSse(const float* h, const float* x, int32_t n) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        // h is loaded aligned, so it must start 16-byte aligned; k moves in eights, so for n = 10
        // the loop covers 8 terms and the scalar tail adds 2.
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(h + k), _mm_loadu_ps(x + k)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(h + k + 4), _mm_loadu_ps(x + k + 4)));
    }
    float s = horizontalSum(_mm_add_ps(a0, a1));
    for (; k < n; ++k) s += h[k] * x[k];
    return s;
}

__attribute__((target("sse"))) void dot2Sse(const float* h0, const float* h1, const float* x, int32_t n, float* s0,
                                            float* s1) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    int32_t k = 0;
    // One unaligned load of x serves both rows, four terms at a time, with the remainder added one
    // by one below.
    for (; k + 4 <= n; k += 4) {
        const __m128 xv = _mm_loadu_ps(x + k);
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(h0 + k), xv));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(h1 + k), xv));
    }
    float r0 = horizontalSum(a0), r1 = horizontalSum(a1);
    for (; k < n; ++k) {
        r0 += h0[k] * x[k];
        r1 += h1[k] * x[k];
    }
    *s0 = r0;
    *s1 = r1;
}
#endif

}  // namespace

DotKernels portableDotKernels() { return DotKernels{dotPortable, dot2Portable}; }

DotKernels selectDotKernels() {
#if VELMORA_X86_SSE
    if (velmora::cpuFeatures().sse) return DotKernels{dotSse, dot2Sse};
#endif
    return portableDotKernels();
}

#include "l3_synthesis.h"

#include <string.h>

namespace velmora::l3 {
namespace {

// Four time slots side by side: their matrixing runs as one vector computation.
typedef float Float4 __attribute__((vector_size(16)));

// X[m] = sum_k x[k] cos(m (2k + 1) pi / 2N), by the even/odd split of B. G. Lee (1984):
// the even outputs are the half-size DCT of x[k] + x[N-1-k], the odd ones come from the
// half-size DCT of (x[k] - x[N-1-k]) / (2 cos((2k + 1) pi / 2N)) as Y[r] + Y[r+1].
template <int N, class T>
struct Dct {
    static inline void run(T* x, const float* const* scales) {
        T a[N / 2], b[N / 2];
        const float* s = scales[0];
        for (int k = 0; k < N / 2; ++k) {
            const T u = x[k], w = x[N - 1 - k];
            a[k] = u + w;
            b[k] = (u - w) * s[k];
        }
        Dct<N / 2, T>::run(a, scales + 1);
        Dct<N / 2, T>::run(b, scales + 1);
        for (int r = 0; r < N / 2 - 1; ++r) {
            x[2 * r] = a[r];
            x[2 * r + 1] = b[r] + b[r + 1];
        }
        x[N - 2] = a[N / 2 - 1];
        x[N - 1] = b[N / 2 - 1];
    }
};
template <class T>
struct Dct<1, T> {
    static inline void run(T*, const float* const*) {}
};

// Stores V of the new slot from X = DCT(S): V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) S[k].
template <class Lane>
inline void pushV(SynthesisState& s, Lane x) {
    s.newest = (s.newest + 15) & 15;
    float* v = s.v[s.newest];
    for (int i = 0; i < 16; ++i) v[i] = x(16 + i);
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i) v[i] = -x(48 - i);
    for (int i = 48; i < 64; ++i) v[i] = -x(i - 48);
}

// Windowing of the newest 16 vectors: out[j] = sum_p V_2p[j] D[64p + j] + V_2p+1[32 + j] D[64p + 32 + j].
inline void windowOut(const SynthesisState& s, const float* d, float* pcm, int32_t stride) {
    float acc[32] = {};
    for (int p = 0; p < 8; ++p) {
        const float* even = s.v[(s.newest + 2 * p) & 15];
        const float* odd = s.v[(s.newest + 2 * p + 1) & 15] + 32;
        const float* d0 = d + 64 * p;
        const float* d1 = d0 + 32;
        for (int j = 0; j < 32; ++j) acc[j] += even[j] * d0[j] + odd[j] * d1[j];
    }
    if (stride == 1) {
        memcpy(pcm, acc, sizeof acc);
    } else {
        for (int j = 0; j < 32; ++j) pcm[j * stride] = acc[j];
    }
}

}  // namespace

void resetSynthesis(SynthesisState& s) {
    memset(s.v, 0, sizeof s.v);
    s.newest = 0;
}

void synthesize(SynthesisState& s, const float* in, float* pcm, int32_t stride) {
    const DerivedTables& t = derivedTables();
    const float* const scales[5] = {t.dctScale32, t.dctScale16, t.dctScale8, t.dctScale4, t.dctScale2};
    float x[32];
    memcpy(x, in, sizeof x);
    Dct<32, float>::run(x, scales);
    pushV(s, [&](int i) { return x[i]; });
    windowOut(s, t.synthWindow, pcm, stride);
}

void synthesizeSlots(SynthesisState& s, const float (*in)[kSubbands], int32_t count, float* pcm, int32_t stride) {
    const DerivedTables& t = derivedTables();
    const float* const scales[5] = {t.dctScale32, t.dctScale16, t.dctScale8, t.dctScale4, t.dctScale2};
    int32_t slot = 0;
    for (; slot + 4 <= count; slot += 4) {
        Float4 x[32];
        for (int k = 0; k < 32; ++k) x[k] = Float4{in[slot][k], in[slot + 1][k], in[slot + 2][k], in[slot + 3][k]};
        Dct<32, Float4>::run(x, scales);
        for (int q = 0; q < 4; ++q) {
            pushV(s, [&](int i) { return x[i][q]; });
            windowOut(s, t.synthWindow, pcm + (slot + q) * kSubbands * stride, stride);
        }
    }
    for (; slot < count; ++slot) synthesize(s, in[slot], pcm + slot * kSubbands * stride, stride);
}

}  // namespace velmora::l3

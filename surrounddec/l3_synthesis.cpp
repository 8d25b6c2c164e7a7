#include "l3_synthesis.h"

#include <string.h>

namespace velmora::l3 {
namespace {

// X[m] = sum_k x[k] cos(m (2k + 1) pi / 2N), by the even/odd split of B. G. Lee (1984):
// the even outputs are the half-size DCT of x[k] + x[N-1-k], the odd ones come from the
// half-size DCT of (x[k] - x[N-1-k]) / (2 cos((2k + 1) pi / 2N)) as Y[r] + Y[r+1].
template <int N>
struct Dct {
    static inline void run(float* x, const float* const* scales) {
        float a[N / 2], b[N / 2];
        const float* s = scales[0];
        for (int k = 0; k < N / 2; ++k) {
            const float u = x[k], w = x[N - 1 - k];
            a[k] = u + w;
            b[k] = (u - w) * s[k];
        }
        Dct<N / 2>::run(a, scales + 1);
        Dct<N / 2>::run(b, scales + 1);
        for (int r = 0; r < N / 2 - 1; ++r) {
            x[2 * r] = a[r];
            x[2 * r + 1] = b[r] + b[r + 1];
        }
        x[N - 2] = a[N / 2 - 1];
        x[N - 1] = b[N / 2 - 1];
    }
};
template <>
struct Dct<1> {
    static inline void run(float*, const float* const*) {}
};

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
    Dct<32>::run(x, scales);

    // V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) S[k] in terms of X = DCT(S).
    s.newest = (s.newest + 15) & 15;
    float* v = s.v[s.newest];
    for (int i = 0; i < 16; ++i) v[i] = x[16 + i];
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];

    // Windowing: out[j] = sum_p V_2p[j] D[64p + j] + V_2p+1[32 + j] D[64p + 32 + j].
    float acc[32] = {};
    const float* d = t.synthWindow;
    for (int p = 0; p < 8; ++p) {
        const float* even = s.v[(s.newest + 2 * p) & 15];
        const float* odd = s.v[(s.newest + 2 * p + 1) & 15] + 32;
        const float* d0 = d + 64 * p;
        const float* d1 = d0 + 32;
        for (int j = 0; j < 32; ++j) acc[j] += even[j] * d0[j] + odd[j] * d1[j];
    }
    for (int j = 0; j < 32; ++j) pcm[j * stride] = acc[j];
}

}  // namespace velmora::l3

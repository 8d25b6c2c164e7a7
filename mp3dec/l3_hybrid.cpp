#include "l3_hybrid.h"

#include <string.h>

namespace velmora::l3 {
namespace {

// Four subbands side by side: the long-block IMDCTs of neighbouring subbands run as one vector
// computation (plain scalar code where the target has no vector unit).
typedef float Float4 __attribute__((vector_size(16)));

// Short-block lines arrive band by band, window by window; the 12-point IMDCT wants for each
// subband the six lines of each window together: dst[sb * 18 + w * 6 + k] = line 6 sb + k.
void reorderShort(float* xr, int32_t firstBand, const SfbTable& sfb, float* scratch) {
    const int32_t startLine = sfb.shortEdge[firstBand] * 3;
    for (int32_t b = firstBand; b < kShortBands; ++b) {
        const int32_t from = sfb.shortEdge[b], width = sfb.shortEdge[b + 1] - from;
        for (int w = 0; w < 3; ++w) {
            const float* src = xr + from * 3 + w * width;
            for (int32_t j = 0; j < width; ++j) {
                const int32_t f = from + j;
                scratch[(f / 6) * 18 + w * 6 + (f % 6)] = src[j];
            }
        }
    }
    memcpy(xr + startLine, scratch + startLine, sizeof(float) * size_t(kGranuleLines - startLine));
}

void aliasReduce(float* xr, int32_t boundaries) {
    const DerivedTables& t = derivedTables();
    for (int32_t sb = 1; sb <= boundaries; ++sb) {
        float* up = xr + 18 * sb - 1;
        float* down = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            const float bu = up[-i], bd = down[i];
            up[-i] = bu * t.aliasCs[i] - bd * t.aliasCa[i];
            down[i] = bd * t.aliasCs[i] + bu * t.aliasCa[i];
        }
    }
}

template <class T>
struct Cpx {
    T re, im;
};
template <class T>
inline Cpx<T> operator+(Cpx<T> a, Cpx<T> b) { return {a.re + b.re, a.im + b.im}; }
template <class T>
inline Cpx<T> operator-(Cpx<T> a, Cpx<T> b) { return {a.re - b.re, a.im - b.im}; }
template <class T>
inline Cpx<T> mul(Cpx<T> a, const float* w) { return {a.re * w[0] - a.im * w[1], a.re * w[1] + a.im * w[0]}; }

// 3-point DFT with W = exp(-2 pi i / 3).
template <class T>
inline void dft3(Cpx<T> a, Cpx<T> b, Cpx<T> c, Cpx<T>& x0, Cpx<T>& x1, Cpx<T>& x2) {
    constexpr float kHalfSqrt3 = 0.86602540378443865f;
    const Cpx<T> t = b + c;
    x0 = a + t;
    const Cpx<T> s = {a.re - 0.5f * t.re, a.im - 0.5f * t.im};
    const Cpx<T> u = b - c;
    const Cpx<T> d = {u.im * kHalfSqrt3, -u.re * kHalfSqrt3};  // -i sqrt(3)/2 (b - c)
    x1 = s + d;
    x2 = s - d;
}

// The DCT-IV of size 2M is a complex DFT of size M between two twiddles:
// z[k] = (x[2k] + i x[N-1-2k]) exp(-i pi (4k+1) / 4N), Z = DFT(z), u[m] = Z[m] exp(-i pi m / N),
// y[2m] = Re u[m], y[N-1-2m] = -Im u[m]. The 9-point DFT runs as 3 x 3.
template <class T>
inline void dct4x18T(const T* x, T* y) {
    const DerivedTables& t = derivedTables();
    Cpx<T> v[9];
    for (int k = 0; k < 9; ++k) v[k] = mul(Cpx<T>{x[2 * k], x[17 - 2 * k]}, t.dct18Pre[k]);
    Cpx<T> a[3][3];  // [m1][k2]
    for (int k2 = 0; k2 < 3; ++k2) dft3(v[k2], v[3 + k2], v[6 + k2], a[0][k2], a[1][k2], a[2][k2]);
    for (int m1 = 1; m1 < 3; ++m1)
        for (int k2 = 1; k2 < 3; ++k2) a[m1][k2] = mul(a[m1][k2], t.dft9Twiddle[m1][k2]);
    Cpx<T> z[9];
    for (int m1 = 0; m1 < 3; ++m1) dft3(a[m1][0], a[m1][1], a[m1][2], z[m1], z[m1 + 3], z[m1 + 6]);
    for (int m = 0; m < 9; ++m) {
        const Cpx<T> u = mul(z[m], t.dct18Post[m]);
        y[2 * m] = u.re;
        y[17 - 2 * m] = -u.im;
    }
}

// 36-point IMDCT through the 18-point DCT-IV: with y = DCT-IV(X), x[0..8] = y[9..17],
// x[9..26] = -y[17..0], x[27..35] = -y[0..8]; windowed, first half overlapped with the
// previous granule's second half.
template <class T>
inline void imdct36Window(const T* y, const float* window, T* prev, T* cur) {
    for (int i = 0; i < 9; ++i) {
        cur[i] = y[9 + i] * window[i] + prev[i];
        cur[9 + i] = -y[17 - i] * window[9 + i] + prev[9 + i];
    }
    for (int i = 0; i < 9; ++i) {
        prev[i] = -y[8 - i] * window[18 + i];
        prev[9 + i] = -y[i] * window[27 + i];
    }
}

void imdct36(const float* in, const float* window, HybridState& state, float out[18][kSubbands], int32_t sb) {
    float y[18], prev[18], cur[18];
    dct4x18T(in, y);
    for (int i = 0; i < 18; ++i) prev[i] = state.overlap[i][sb];
    imdct36Window(y, window, prev, cur);
    for (int i = 0; i < 18; ++i) {
        out[i][sb] = cur[i];
        state.overlap[i][sb] = prev[i];
    }
}

// Subbands sb..sb+3 with one window.
void imdct36x4(const float* in, const float* window, HybridState& state, float out[18][kSubbands], int32_t sb) {
    Float4 x[18], y[18], prev[18], cur[18];
    for (int k = 0; k < 18; ++k) x[k] = Float4{in[k], in[18 + k], in[36 + k], in[54 + k]};
    dct4x18T(x, y);
    for (int i = 0; i < 18; ++i) memcpy(&prev[i], &state.overlap[i][sb], sizeof(Float4));
    imdct36Window(y, window, prev, cur);
    for (int i = 0; i < 18; ++i) {
        memcpy(&out[i][sb], &cur[i], sizeof(Float4));
        memcpy(&state.overlap[i][sb], &prev[i], sizeof(Float4));
    }
}

// Three 12-point IMDCTs (each through a 6-point DCT-IV), windowed and overlapped at 6, 12, 18.
void imdct12x3(const float* in, HybridState& state, float out[18][kSubbands], int32_t sb) {
    const DerivedTables& t = derivedTables();
    const float* win = t.imdctWindow[2];
    float raw[36] = {};
    for (int w = 0; w < 3; ++w) {
        float y[6] = {};
        for (int k = 0; k < 6; ++k) {
            const float v = in[w * 6 + k];
            for (int n = 0; n < 6; ++n) y[n] += v * t.dct4x6[k][n];
        }
        float x[12];
        for (int i = 0; i < 3; ++i) x[i] = y[3 + i];
        for (int i = 3; i < 9; ++i) x[i] = -y[8 - i];
        for (int i = 9; i < 12; ++i) x[i] = -y[i - 9];
        float* dst = raw + 6 + 6 * w;
        for (int i = 0; i < 12; ++i) dst[i] += x[i] * win[i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i][sb] = raw[i] + state.overlap[i][sb];
        state.overlap[i][sb] = raw[18 + i];
    }
}

}  // namespace

void dct4x18(const float* x, float* y) { dct4x18T(x, y); }

void hybridSynthesis(float* xr, int32_t codedEnd, const GranuleChannel& g, const SfbTable& sfb,
                     HybridState& state, float out[18][kSubbands]) {
    const DerivedTables& t = derivedTables();
    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    int32_t active;  // subbands whose lines may be nonzero
    if (shortBlock) {
        float scratch[kGranuleLines];
        reorderShort(xr, g.mixedBlock ? 3 : 0, sfb, scratch);
        if (g.mixedBlock) aliasReduce(xr, 1);
        // A short band's lines of frequency f land in subband f / 6.
        int32_t top = 0;
        for (int32_t b = 0; b < kShortBands; ++b)
            if (sfb.shortEdge[b] * 3 < codedEnd) top = sfb.shortEdge[b + 1];
        active = (top + 5) / 6;
        if (g.mixedBlock && active < 2) active = 2;
        if (active > kSubbands) active = kSubbands;
        for (int32_t sb = 0; sb < active; ++sb) {
            if (g.mixedBlock && sb < 2) {
                imdct36(xr + sb * 18, t.imdctWindow[0], state, out, sb);
            } else {
                imdct12x3(xr + sb * 18, state, out, sb);
            }
        }
    } else {
        int32_t last = (codedEnd + 17) / 18;  // subbands holding coded lines
        if (last > kSubbands) last = kSubbands;
        // Alias reduction reaches one subband above the last coded one.
        aliasReduce(xr, last < kSubbands ? last : kSubbands - 1);
        active = codedEnd == 0 ? 0 : (last < kSubbands ? last + 1 : kSubbands);
        // Groups of four: the lines of a group's silent subbands are zero, which the IMDCT
        // handles like any others.
        active = (active + 3) & ~3;
        const float* window = t.imdctWindow[g.windowSwitching ? g.blockType : 0];
        int32_t sb = 0;
        if (g.windowSwitching && g.mixedBlock && active > 0) {
            // The two lowest subbands of a mixed block take the normal window, whatever the type.
            for (; sb < 4; ++sb) imdct36(xr + sb * 18, sb < 2 ? t.imdctWindow[0] : window, state, out, sb);
        }
        for (; sb < active; sb += 4) imdct36x4(xr + sb * 18, window, state, out, sb);
    }
    // Silent subbands only release what the previous granule left in the overlap.
    if (active < kSubbands) {
        for (int i = 0; i < 18; ++i) {
            memcpy(&out[i][active], &state.overlap[i][active], sizeof(float) * size_t(kSubbands - active));
            memset(&state.overlap[i][active], 0, sizeof(float) * size_t(kSubbands - active));
        }
    }
    // Frequency inversion: odd time slots of odd subbands change sign.
    for (int i = 1; i < 18; i += 2)
        for (int32_t sb = 1; sb < kSubbands; sb += 2) out[i][sb] = -out[i][sb];
}

}  // namespace velmora::l3

#include "l3_hybrid.h"

#include <string.h>

#include "l3_requantize.h"

namespace velmora::l3 {
namespace {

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

struct Cpx {
    float re, im;
};
inline Cpx operator+(Cpx a, Cpx b) { return {a.re + b.re, a.im + b.im}; }
inline Cpx operator-(Cpx a, Cpx b) { return {a.re - b.re, a.im - b.im}; }
inline Cpx mul(Cpx a, const float* w) { return {a.re * w[0] - a.im * w[1], a.re * w[1] + a.im * w[0]}; }

// 3-point DFT with W = exp(-2 pi i / 3).
inline void dft3(Cpx a, Cpx b, Cpx c, Cpx& x0, Cpx& x1, Cpx& x2) {
    constexpr float kHalfSqrt3 = 0.86602540378443865f;
    const Cpx t = b + c;
    x0 = a + t;
    const Cpx s = {a.re - 0.5f * t.re, a.im - 0.5f * t.im};
    const Cpx u = b - c;
    const Cpx d = {u.im * kHalfSqrt3, -u.re * kHalfSqrt3};  // -i sqrt(3)/2 (b - c)
    x1 = s + d;
    x2 = s - d;
}

}  // namespace

// The DCT-IV of size 2M is a complex DFT of size M between two twiddles:
// z[k] = (x[2k] + i x[N-1-2k]) exp(-i pi (4k+1) / 4N), Z = DFT(z), u[m] = Z[m] exp(-i pi m / N),
// y[2m] = Re u[m], y[N-1-2m] = -Im u[m]. The 9-point DFT runs as 3 x 3.
void dct4x18(const float* x, float* y) {
    const DerivedTables& t = derivedTables();
    Cpx v[9];
    for (int k = 0; k < 9; ++k) v[k] = mul(Cpx{x[2 * k], x[17 - 2 * k]}, t.dct18Pre[k]);
    Cpx a[3][3];  // [m1][k2]
    for (int k2 = 0; k2 < 3; ++k2) dft3(v[k2], v[3 + k2], v[6 + k2], a[0][k2], a[1][k2], a[2][k2]);
    for (int m1 = 1; m1 < 3; ++m1)
        for (int k2 = 1; k2 < 3; ++k2) a[m1][k2] = mul(a[m1][k2], t.dft9Twiddle[m1][k2]);
    Cpx z[9];
    for (int m1 = 0; m1 < 3; ++m1) dft3(a[m1][0], a[m1][1], a[m1][2], z[m1], z[m1 + 3], z[m1 + 6]);
    for (int m = 0; m < 9; ++m) {
        const Cpx u = mul(z[m], t.dct18Post[m]);
        y[2 * m] = u.re;
        y[17 - 2 * m] = -u.im;
    }
}

namespace {

// 36-point IMDCT through an 18-point DCT-IV: with y = DCT-IV(X), x[0..8] = y[9..17],
// x[9..26] = -y[17..0], x[27..35] = -y[0..8].
void imdct36(const float* in, const float* window, float* overlap, float out[18][kSubbands], int32_t sb) {
    float y[18];
    dct4x18(in, y);
    for (int i = 0; i < 9; ++i) {
        out[i][sb] = y[9 + i] * window[i] + overlap[i];
        out[9 + i][sb] = -y[17 - i] * window[9 + i] + overlap[9 + i];
    }
    for (int i = 0; i < 9; ++i) {
        overlap[i] = -y[8 - i] * window[18 + i];
        overlap[9 + i] = -y[i] * window[27 + i];
    }
}

// Three 12-point IMDCTs (each through a 6-point DCT-IV), windowed and overlapped at 6, 12, 18.
void imdct12x3(const float* in, float* overlap, float out[18][kSubbands], int32_t sb) {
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
        out[i][sb] = raw[i] + overlap[i];
        overlap[i] = raw[18 + i];
    }
}

}  // namespace

void hybridSynthesis(float* xr, int32_t codedEnd, const GranuleChannel& g, const SfbTable& sfb,
                     HybridState& state, float out[18][kSubbands]) {
    const DerivedTables& t = derivedTables();
    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    float scratch[kGranuleLines];
    int32_t activeSubbands;
    if (shortBlock) {
        reorderShort(xr, g.mixedBlock ? 3 : 0, sfb, scratch);
        if (g.mixedBlock) aliasReduce(xr, 1);
        // A short band's lines of frequency f land in subband f / 6.
        int32_t top = 0;
        for (int32_t b = 0; b < kShortBands; ++b)
            if (sfb.shortEdge[b] * 3 < codedEnd) top = sfb.shortEdge[b + 1];
        activeSubbands = (top + 5) / 6;
        if (g.mixedBlock && activeSubbands < 2) activeSubbands = 2;
    } else {
        int32_t last = (codedEnd + 17) / 18;  // subbands holding coded lines
        if (last > kSubbands) last = kSubbands;
        // Alias reduction reaches one subband above the last coded one.
        const int32_t boundaries = last < kSubbands ? last : kSubbands - 1;
        aliasReduce(xr, boundaries);
        activeSubbands = last < kSubbands ? last + 1 : kSubbands;
        if (codedEnd == 0) activeSubbands = 0;
    }
    if (activeSubbands > kSubbands) activeSubbands = kSubbands;

    for (int32_t sb = 0; sb < activeSubbands; ++sb) {
        const int type = (g.windowSwitching && !(g.mixedBlock && sb < 2)) ? g.blockType : 0;
        if (type == 2) {
            imdct12x3(xr + sb * 18, state.overlap[sb], out, sb);
        } else {
            imdct36(xr + sb * 18, t.imdctWindow[type], state.overlap[sb], out, sb);
        }
    }
    // Silent subbands only release what the previous granule left in the overlap.
    for (int32_t sb = activeSubbands; sb < kSubbands; ++sb) {
        for (int i = 0; i < 18; ++i) out[i][sb] = state.overlap[sb][i];
        memset(state.overlap[sb], 0, sizeof state.overlap[sb]);
    }
    // Frequency inversion: odd time slots of odd subbands change sign.
    for (int i = 1; i < 18; i += 2)
        for (int32_t sb = 1; sb < kSubbands; sb += 2) out[i][sb] = -out[i][sb];
}

}  // namespace velmora::l3

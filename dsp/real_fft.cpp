#include "real_fft.h"

#include <cmath>
#include <cstring>

namespace velmora {

namespace {
// Four floats as one value; loads and stores through memcpy carry no alignment assumption. The
// helpers are macros so that no vector crosses a function boundary (whose ABI differs without SSE).
typedef float V4 __attribute__((vector_size(16)));
#define VELMORA_LOAD4(v, p) std::memcpy(&(v), (p), sizeof(V4))
#define VELMORA_STORE4(p, v)              \
    do {                                  \
        const V4 stored_ = (v);           \
        std::memcpy((p), &stored_, sizeof(V4)); \
    } while (0)
}  // namespace

RealFft1024::RealFft1024() {
    for (int i = 0; i < kHalf; ++i) {
        int r = 0;
        for (int b = 0; b < 9; ++b) r |= ((i >> b) & 1) << (8 - b);
        bitReverse_[size_t(i)] = uint16_t(r);
    }
    // Twiddles in double precision, rounded once, so that the error does not grow with the stage.
    for (int h = 1; h < kHalf; h *= 2) {
        for (int j = 0; j < h; ++j) {
            double a = -M_PI * j / h;
            stageCos_[size_t(h + j)] = float(std::cos(a));
            stageSin_[size_t(h + j)] = float(std::sin(a));
        }
    }
    for (int k = 0; k <= kHalf / 2; ++k) {
        double a = -2.0 * M_PI * k / kSize;
        splitCos_[size_t(k)] = float(std::cos(a));
        splitSin_[size_t(k)] = float(std::sin(a));
    }
}

void RealFft1024::complexForward() {
    float* __restrict re = zr_.data();
    float* __restrict im = zi_.data();
    // Stages of span 2 and 4 need no multiplications.
    for (int i = 0; i < kHalf; i += 4) {
        float ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
        float br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
        float cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
        float dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
        re[i] = ar + cr;
        im[i] = ai + ci;
        re[i + 2] = ar - cr;
        im[i + 2] = ai - ci;
        // d times -i
        re[i + 1] = br + di;
        im[i + 1] = bi - dr;
        re[i + 3] = br - di;
        im[i + 3] = bi + dr;
    }
    // Two radix-2 stages (half-spans h and 2h) per pass over the data: half the memory traffic.
    // Four butterflies at a time; GCC lowers the vectors to scalar code where SSE is absent.
    int h = 4;
    for (; 4 * h <= kHalf; h *= 4) {
        const float* c1 = stageCos_.data() + h;
        const float* s1 = stageSin_.data() + h;
        const float* c2 = stageCos_.data() + 2 * h;
        const float* s2 = stageSin_.data() + 2 * h;
        for (int g = 0; g < kHalf; g += 4 * h) {
            float* ar = re + g;
            float* ai = im + g;
            float* br = re + g + h;
            float* bi = im + g + h;
            float* cr = re + g + 2 * h;
            float* ci = im + g + 2 * h;
            float* dr = re + g + 3 * h;
            float* di = im + g + 3 * h;
            for (int j = 0; j < h; j += 4) {
                V4 w1r, w1i, w2r, w2i;
                VELMORA_LOAD4(w1r, c1 + j);
                VELMORA_LOAD4(w1i, s1 + j);
                VELMORA_LOAD4(w2r, c2 + j);
                VELMORA_LOAD4(w2i, s2 + j);
                V4 xar, xai, xbr, xbi;
                VELMORA_LOAD4(xar, ar + j);
                VELMORA_LOAD4(xai, ai + j);
                VELMORA_LOAD4(xbr, br + j);
                VELMORA_LOAD4(xbi, bi + j);
                V4 xcr, xci, xdr, xdi;
                VELMORA_LOAD4(xcr, cr + j);
                VELMORA_LOAD4(xci, ci + j);
                VELMORA_LOAD4(xdr, dr + j);
                VELMORA_LOAD4(xdi, di + j);
                // Stage h: (a, b) and (c, d) with w1.
                const V4 wbr = xbr * w1r - xbi * w1i, wbi = xbr * w1i + xbi * w1r;
                const V4 wdr = xdr * w1r - xdi * w1i, wdi = xdr * w1i + xdi * w1r;
                const V4 a1r = xar + wbr, a1i = xai + wbi;
                const V4 b1r = xar - wbr, b1i = xai - wbi;
                const V4 c1r = xcr + wdr, c1i = xci + wdi;
                const V4 d1r = xcr - wdr, d1i = xci - wdi;
                // Stage 2h: (a, c) with w2, (b, d) with -i w2.
                const V4 wcr = c1r * w2r - c1i * w2i, wci = c1r * w2i + c1i * w2r;
                const V4 tr = d1r * w2r - d1i * w2i, ti = d1r * w2i + d1i * w2r;
                VELMORA_STORE4(ar + j, a1r + wcr);
                VELMORA_STORE4(ai + j, a1i + wci);
                VELMORA_STORE4(cr + j, a1r - wcr);
                VELMORA_STORE4(ci + j, a1i - wci);
                VELMORA_STORE4(br + j, b1r + ti);
                VELMORA_STORE4(bi + j, b1i - tr);
                VELMORA_STORE4(dr + j, b1r - ti);
                VELMORA_STORE4(di + j, b1i + tr);
            }
        }
    }
    for (; h < kHalf; h *= 2) {
        const float* wc = stageCos_.data() + h;
        const float* ws = stageSin_.data() + h;
        for (int g = 0; g < kHalf; g += 2 * h) {
            float* r0 = re + g;
            float* i0 = im + g;
            float* r1 = re + g + h;
            float* i1 = im + g + h;
            for (int j = 0; j < h; j += 4) {
                V4 wr, wi;
                VELMORA_LOAD4(wr, wc + j);
                VELMORA_LOAD4(wi, ws + j);
                V4 xr, xi, yr, yi;
                VELMORA_LOAD4(xr, r1 + j);
                VELMORA_LOAD4(xi, i1 + j);
                VELMORA_LOAD4(yr, r0 + j);
                VELMORA_LOAD4(yi, i0 + j);
                const V4 tr = xr * wr - xi * wi, ti = xr * wi + xi * wr;
                VELMORA_STORE4(r1 + j, yr - tr);
                VELMORA_STORE4(i1 + j, yi - ti);
                VELMORA_STORE4(r0 + j, yr + tr);
                VELMORA_STORE4(i0 + j, yi + ti);
            }
        }
    }
}

void RealFft1024::forward(const float* time, float* re, float* im) {
    // Even samples as real part, odd samples as imaginary part of a 512-point complex signal.
    for (int n = 0; n < kHalf; ++n) {
        size_t r = bitReverse_[size_t(n)];
        zr_[r] = time[2 * n];
        zi_[r] = time[2 * n + 1];
    }
    complexForward();
    re[0] = zr_[0] + zi_[0];
    im[0] = 0.0f;
    re[kHalf] = zr_[0] - zi_[0];
    im[kHalf] = 0.0f;
    for (int k = 1; k <= kHalf / 2; ++k) {
        int m = kHalf - k;
        // Even part E = (Z[k] + conj Z[m]) / 2, odd part O = (Z[k] - conj Z[m]) / (2i).
        float er = 0.5f * (zr_[size_t(k)] + zr_[size_t(m)]);
        float ei = 0.5f * (zi_[size_t(k)] - zi_[size_t(m)]);
        float orr = 0.5f * (zi_[size_t(k)] + zi_[size_t(m)]);
        float oi = -0.5f * (zr_[size_t(k)] - zr_[size_t(m)]);
        float c = splitCos_[size_t(k)], s = splitSin_[size_t(k)];
        float tr = orr * c - oi * s;
        float ti = orr * s + oi * c;
        re[k] = er + tr;
        im[k] = ei + ti;
        // X[512 - k] = conj(E) - conj(W^k O) by the symmetry of E and O.
        re[m] = er - tr;
        im[m] = ti - ei;
    }
}

void RealFft1024::inverse(const float* re, const float* im, float* time) {
    // Z[k] = E[k] + i O[k] with E = (X[k] + conj X[512-k]) / 2, O = (X[k] - conj X[512-k]) W^-k / 2;
    // the inverse complex transform is done as a forward one on the conjugate.
    for (int k = 0; k <= kHalf / 2; ++k) {
        int m = kHalf - k;
        float xr = re[k], xi = (k == 0) ? 0.0f : im[k];
        float yr = re[m], yi = (m == kHalf) ? 0.0f : im[m];
        float er = 0.5f * (xr + yr), ei = 0.5f * (xi - yi);
        float dr = 0.5f * (xr - yr), di = 0.5f * (xi + yi);
        float c = splitCos_[size_t(k)], s = -splitSin_[size_t(k)];
        float orr = dr * c - di * s;
        float oi = dr * s + di * c;
        // Z[k] = E + iO; Z[m] = conj(E) + i conj(-O)... written for both ends of the pair.
        float zkr = er - oi, zki = ei + orr;
        float zmr = er + oi, zmi = orr - ei;
        size_t rk = bitReverse_[size_t(k)];
        zr_[rk] = zkr;
        zi_[rk] = -zki;
        if (m != k && m < kHalf) {
            size_t rm = bitReverse_[size_t(m)];
            zr_[rm] = zmr;
            zi_[rm] = -zmi;
        }
    }
    complexForward();
    const float scale = 1.0f / float(kHalf);
    for (int n = 0; n < kHalf; ++n) {
        time[2 * n] = zr_[size_t(n)] * scale;
        time[2 * n + 1] = -zi_[size_t(n)] * scale;
    }
}

}  // namespace velmora

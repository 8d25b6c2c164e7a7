#include "real_fft.h"

#include <cmath>

namespace velmora {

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
            stageCos_[size_t(h - 1 + j)] = float(std::cos(a));
            stageSin_[size_t(h - 1 + j)] = float(std::sin(a));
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
    int h = 4;
    for (; 4 * h <= kHalf; h *= 4) {
        const float* c1 = stageCos_.data() + h - 1;
        const float* s1 = stageSin_.data() + h - 1;
        const float* c2 = stageCos_.data() + 2 * h - 1;
        const float* s2 = stageSin_.data() + 2 * h - 1;
        for (int g = 0; g < kHalf; g += 4 * h) {
            float* __restrict ar = re + g;
            float* __restrict ai = im + g;
            float* __restrict br = re + g + h;
            float* __restrict bi = im + g + h;
            float* __restrict cr = re + g + 2 * h;
            float* __restrict ci = im + g + 2 * h;
            float* __restrict dr = re + g + 3 * h;
            float* __restrict di = im + g + 3 * h;
            for (int j = 0; j < h; ++j) {
                // Stage h: (a, b) and (c, d) with w1.
                const float wbr = br[j] * c1[j] - bi[j] * s1[j], wbi = br[j] * s1[j] + bi[j] * c1[j];
                const float wdr = dr[j] * c1[j] - di[j] * s1[j], wdi = dr[j] * s1[j] + di[j] * c1[j];
                const float a1r = ar[j] + wbr, a1i = ai[j] + wbi;
                const float b1r = ar[j] - wbr, b1i = ai[j] - wbi;
                const float c1r = cr[j] + wdr, c1i = ci[j] + wdi;
                const float d1r = cr[j] - wdr, d1i = ci[j] - wdi;
                // Stage 2h: (a, c) with w2, (b, d) with -i w2.
                const float wcr = c1r * c2[j] - c1i * s2[j], wci = c1r * s2[j] + c1i * c2[j];
                const float tr = d1r * c2[j] - d1i * s2[j], ti = d1r * s2[j] + d1i * c2[j];
                const float wdr2 = ti, wdi2 = -tr;  // times -i
                ar[j] = a1r + wcr;
                ai[j] = a1i + wci;
                cr[j] = a1r - wcr;
                ci[j] = a1i - wci;
                br[j] = b1r + wdr2;
                bi[j] = b1i + wdi2;
                dr[j] = b1r - wdr2;
                di[j] = b1i - wdi2;
            }
        }
    }
    for (; h < kHalf; h *= 2) {
        const float* wc = stageCos_.data() + h - 1;
        const float* ws = stageSin_.data() + h - 1;
        for (int g = 0; g < kHalf; g += 2 * h) {
            float* __restrict r0 = re + g;
            float* __restrict i0 = im + g;
            float* __restrict r1 = re + g + h;
            float* __restrict i1 = im + g + h;
            for (int j = 0; j < h; ++j) {
                float tr = r1[j] * wc[j] - i1[j] * ws[j];
                float ti = r1[j] * ws[j] + i1[j] * wc[j];
                r1[j] = r0[j] - tr;
                i1[j] = i0[j] - ti;
                r0[j] += tr;
                i0[j] += ti;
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

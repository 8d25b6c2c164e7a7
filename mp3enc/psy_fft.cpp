/*
 * Precomputes the window, twiddle and bit-reversal tables of the psychoacoustic model's real FFT
 * and runs that FFT, for N of 1024 and 256. psyFftSetup must fill a PsyFftTables once before
 * psyFft reads it. psyFft windows the N real samples and packs them, bit-reversed, as N/2 complex
 * points. It then runs radix-2 stages on the per-stage twiddle blocks and splits the complex
 * result into the N/2 bins of the real signal.
 */
#include "psy_fft.h"

#include <cmath>

namespace mp3::VELMORA_MP3_BUILD {

template <int N>
void psyFftSetup(PsyFftTables<N>& t) {
    constexpr int H = N / 2;
    const double pi = 3.14159265358979323846;
    for (int n = 0; n < N; ++n) {
        const double s = std::sin((n + 0.5) * pi / N);
        t.window[n] = float(s * s);
    }
    // Each stage's twiddles fill [half, 2 half). For N=1024 (H=512) and half=4, stride is 64, so
    // k=1 stores angle 2 pi 64/512 = pi/4, which is e^{-2 pi i k/8}.
    for (int half = 1; half < H; half *= 2) {
        const int stride = H / (2 * half);
        for (int k = 0; k < half; ++k) {
            t.cosT[half + k] = float(std::cos(2.0 * pi * k * stride / H));
            t.sinT[half + k] = float(-std::sin(2.0 * pi * k * stride / H));
        }
    }
    // No stage writes slot 0, because half starts at 1, so it is set to the identity twiddle.
    t.cosT[0] = 1.0f;
    t.sinT[0] = 0.0f;
    // Only angles up to a quarter turn are stored; psyFft mirrors them for k above N/4.
    for (int k = 0; k <= N / 4; ++k) {
        t.splitCos[k] = float(std::cos(2.0 * pi * k / N));
        t.splitSin[k] = float(-std::sin(2.0 * pi * k / N));
    }
    // bits is log2(H) because H is a power of two: 9 for H=512.
    int bits = 0;
    while ((1 << bits) < H) ++bits;
    for (int i = 0; i < H; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        t.bitReverse[i] = uint16_t(r);
    }
}

template <int N>
void psyFft(const PsyFftTables<N>& t, const float* time, float* re, float* im) {
    constexpr int H = N / 2;
    // Pack even samples as real and odd as imaginary parts of an H-point complex sequence.
    float zr[H], zi[H];
    for (int i = 0; i < H; ++i) {
        const int j = t.bitReverse[i];
        zr[j] = time[2 * i] * t.window[2 * i];
        zi[j] = time[2 * i + 1] * t.window[2 * i + 1];
    }
    // The first two stages together: their twiddles are 1 and -i, so they need no multiplication.
    for (int start = 0; start < H; start += 4) {
        float* r = zr + start;
        float* i = zi + start;
        const float s0r = r[0] + r[1], s0i = i[0] + i[1], d0r = r[0] - r[1], d0i = i[0] - i[1];
        const float s1r = r[2] + r[3], s1i = i[2] + i[3], d1r = r[2] - r[3], d1i = i[2] - i[3];
        r[0] = s0r + s1r;
        i[0] = s0i + s1i;
        r[2] = s0r - s1r;
        i[2] = s0i - s1i;
        r[1] = d0r + d1i;  // d0 + (-i) d1
        i[1] = d0i - d1r;
        r[3] = d0r - d1i;
        i[3] = d0i + d1r;
    }
    // The table stages start at half=4 because the first two stages were done above.
    for (int half = 4; half < H; half *= 2) {
        const float* cw = t.cosT + half;
        const float* sw = t.sinT + half;
        for (int start = 0; start < H; start += 2 * half) {
            for (int k = 0; k < half; ++k) {
                const float wr = cw[k], wi = sw[k];
                const int a = start + k, b = a + half;
                const float tr = zr[b] * wr - zi[b] * wi;
                const float ti = zr[b] * wi + zi[b] * wr;
                zr[b] = zr[a] - tr;
                zi[b] = zi[a] - ti;
                zr[a] += tr;
                zi[a] += ti;
            }
        }
    }
    // Split: X[k] = (Z[k] + conj Z[H-k]) / 2 + e^{-2 pi i k / N} (Z[k] - conj Z[H-k]) / 2i.
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    for (int k = 1; k < H; ++k) {
        const int m = H - k;
        const float er = 0.5f * (zr[k] + zr[m]), ei = 0.5f * (zi[k] - zi[m]);
        const float orr = 0.5f * (zi[k] + zi[m]), oi = -0.5f * (zr[k] - zr[m]);
        // cos(2 pi k/N) = -cos(2 pi (H-k)/N) with equal sines. For N=256 and k=100 this reads
        // q=28.
        const int q = k <= N / 4 ? k : H - k;  // e^{-2 pi i k/N} from the quarter table
        const float c = k <= N / 4 ? t.splitCos[q] : -t.splitCos[q];
        const float s = t.splitSin[q];
        re[k] = er + orr * c - oi * s;
        im[k] = ei + orr * s + oi * c;
    }
}

// Only these two sizes are instantiated, so any other N fails to link.
template void psyFftSetup<1024>(PsyFftTables<1024>&);
template void psyFftSetup<256>(PsyFftTables<256>&);
template void psyFft<1024>(const PsyFftTables<1024>&, const float*, float*, float*);
template void psyFft<256>(const PsyFftTables<256>&, const float*, float*, float*);

}  // namespace mp3::VELMORA_MP3_BUILD

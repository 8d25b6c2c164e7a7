#include "real_fft.h"

#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace velmora {

// 256-bit passes where the build targets x86-64 with GCC's vector extensions; chosen at run
// time where the processor has AVX. Not on Windows, whose 32-bit stack is not kept aligned for
// them and whose x86-64 unwinding cannot realign it.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define VELMORA_FFT_WIDE 1
#else
#define VELMORA_FFT_WIDE 0
#endif

namespace {
// Four floats as one value; loads and stores through memcpy carry no alignment assumption (the
// LOAD4 and STORE4 helpers take a vector of any width). The helpers are macros so that no vector
// crosses a function boundary (whose ABI differs without SSE).
typedef float V4 __attribute__((vector_size(16)));
#define VELMORA_LOAD4(v, p) std::memcpy(&(v), (p), sizeof(v))
#define VELMORA_STORE4(p, v)                      \
    do {                                          \
        const auto stored_ = (v);                 \
        std::memcpy((p), &stored_, sizeof stored_); \
    } while (0)

// Even and odd elements of eight consecutive floats (lo, hi); rows to columns of a 4 x 4 block.
#if defined(__SSE__)
#define VELMORA_DEINTERLEAVE4(even, odd, lo, hi)                                       \
    do {                                                                                  \
        const __m128 l_ = (__m128)(lo), h_ = (__m128)(hi);                                \
        (even) = (V4)_mm_shuffle_ps(l_, h_, _MM_SHUFFLE(2, 0, 2, 0));                    \
        (odd) = (V4)_mm_shuffle_ps(l_, h_, _MM_SHUFFLE(3, 1, 3, 1));                     \
    } while (0)
#define VELMORA_TRANSPOSE4(a, b, c, d)                                                    \
    do {                                                                                  \
        __m128 a_ = (__m128)(a), b_ = (__m128)(b), c_ = (__m128)(c), d_ = (__m128)(d);   \
        _MM_TRANSPOSE4_PS(a_, b_, c_, d_);                                                \
        (a) = (V4)a_, (b) = (V4)b_, (c) = (V4)c_, (d) = (V4)d_;                           \
    } while (0)
#else
#define VELMORA_DEINTERLEAVE4(even, odd, lo, hi)                      \
    do {                                                                 \
        const V4 l_ = (lo), h_ = (hi);                                   \
        (even) = V4{l_[0], l_[2], h_[0], h_[2]};                        \
        (odd) = V4{l_[1], l_[3], h_[1], h_[3]};                         \
    } while (0)
#define VELMORA_TRANSPOSE4(a, b, c, d)                                  \
    do {                                                                 \
        const V4 a_ = (a), b_ = (b), c_ = (c), d_ = (d);                 \
        (a) = V4{a_[0], b_[0], c_[0], d_[0]};                            \
        (b) = V4{a_[1], b_[1], c_[1], d_[1]};                            \
        (c) = V4{a_[2], b_[2], c_[2], d_[2]};                            \
        (d) = V4{a_[3], b_[3], c_[3], d_[3]};                            \
    } while (0)
#endif
}  // namespace

RealFft1024::RealFft1024(bool allowWide) : wide_(allowWide && wideAvailable()) {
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

// The first two radix-2 stages, which need no multiplications, fused with the bit-reversed
// reading of the input. Positions q ... q + 3 (q = bitrev(r), r < 128) take the input's points
// r, r + 256, r + 128 and r + 384, so four neighbouring r are four lanes of natural-order loads;
// a 4 x 4 transpose turns the lanes' results into the four groups of four positions.
// Stride 2 reads interleaved (re, im) pairs (re == time, im == time + 1); Conjugate negates the
// imaginary parts on the way.
template <int Stride, bool Conjugate>
void RealFft1024::firstStages(const float* re, const float* im) {
    float* __restrict zr = zr_.data();
    float* __restrict zi = zi_.data();
    const uint16_t* reversed = bitReverse_.data();
    for (int r = 0; r < kHalf / 4; r += 4) {
        V4 xr[4], xi[4];
        constexpr int kOffset[4] = {0, 256, 128, 384};
        for (int p = 0; p < 4; ++p) {
            if (Stride == 1) {
                VELMORA_LOAD4(xr[p], re + r + kOffset[p]);
                VELMORA_LOAD4(xi[p], im + r + kOffset[p]);
            } else {
                V4 lo, hi;
                VELMORA_LOAD4(lo, re + 2 * (r + kOffset[p]));
                VELMORA_LOAD4(hi, re + 2 * (r + kOffset[p]) + 4);
                VELMORA_DEINTERLEAVE4(xr[p], xi[p], lo, hi);
            }
            if (Conjugate) xi[p] = -xi[p];
        }
        const V4 ar = xr[0] + xr[1], ai = xi[0] + xi[1];
        const V4 br = xr[0] - xr[1], bi = xi[0] - xi[1];
        const V4 cr = xr[2] + xr[3], ci = xi[2] + xi[3];
        const V4 dr = xr[2] - xr[3], di = xi[2] - xi[3];
        // Positions q, q + 1, q + 2, q + 3: a + c, b - i d, a - c, b + i d.
        V4 o0r = ar + cr, o1r = br + di, o2r = ar - cr, o3r = br - di;
        V4 o0i = ai + ci, o1i = bi - dr, o2i = ai - ci, o3i = bi + dr;
        VELMORA_TRANSPOSE4(o0r, o1r, o2r, o3r);
        VELMORA_TRANSPOSE4(o0i, o1i, o2i, o3i);
        VELMORA_STORE4(zr + reversed[r], o0r);
        VELMORA_STORE4(zr + reversed[r + 1], o1r);
        VELMORA_STORE4(zr + reversed[r + 2], o2r);
        VELMORA_STORE4(zr + reversed[r + 3], o3r);
        VELMORA_STORE4(zi + reversed[r], o0i);
        VELMORA_STORE4(zi + reversed[r + 1], o1i);
        VELMORA_STORE4(zi + reversed[r + 2], o2i);
        VELMORA_STORE4(zi + reversed[r + 3], o3i);
    }
}

namespace {

// The radix-4 and radix-2 passes of the complex transform over vectors V of N floats: each lane
// does the same operations in the same order whatever N, so every width gives the same bits.
// Inlined into their callers, they take the callers' instruction set.
template <typename V, int N>
__attribute__((always_inline)) inline void radix4Pass(float* __restrict re, float* __restrict im, int h,
                                                      const float* stageCos, const float* stageSin) {
    const float* c1 = stageCos + h;
    const float* s1 = stageSin + h;
    const float* c2 = stageCos + 2 * h;
    const float* s2 = stageSin + 2 * h;
    for (int g = 0; g < 512; g += 4 * h) {
        float* ar = re + g;
        float* ai = im + g;
        float* br = re + g + h;
        float* bi = im + g + h;
        float* cr = re + g + 2 * h;
        float* ci = im + g + 2 * h;
        float* dr = re + g + 3 * h;
        float* di = im + g + 3 * h;
        for (int j = 0; j < h; j += N) {
            V w1r, w1i, w2r, w2i;
            VELMORA_LOAD4(w1r, c1 + j);
            VELMORA_LOAD4(w1i, s1 + j);
            VELMORA_LOAD4(w2r, c2 + j);
            VELMORA_LOAD4(w2i, s2 + j);
            V xar, xai, xbr, xbi;
            VELMORA_LOAD4(xar, ar + j);
            VELMORA_LOAD4(xai, ai + j);
            VELMORA_LOAD4(xbr, br + j);
            VELMORA_LOAD4(xbi, bi + j);
            V xcr, xci, xdr, xdi;
            VELMORA_LOAD4(xcr, cr + j);
            VELMORA_LOAD4(xci, ci + j);
            VELMORA_LOAD4(xdr, dr + j);
            VELMORA_LOAD4(xdi, di + j);
            // Stage h: (a, b) and (c, d) with w1.
            const V wbr = xbr * w1r - xbi * w1i, wbi = xbr * w1i + xbi * w1r;
            const V wdr = xdr * w1r - xdi * w1i, wdi = xdr * w1i + xdi * w1r;
            const V a1r = xar + wbr, a1i = xai + wbi;
            const V b1r = xar - wbr, b1i = xai - wbi;
            const V c1r = xcr + wdr, c1i = xci + wdi;
            const V d1r = xcr - wdr, d1i = xci - wdi;
            // Stage 2h: (a, c) with w2, (b, d) with -i w2.
            const V wcr = c1r * w2r - c1i * w2i, wci = c1r * w2i + c1i * w2r;
            const V tr = d1r * w2r - d1i * w2i, ti = d1r * w2i + d1i * w2r;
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

template <typename V, int N>
__attribute__((always_inline)) inline void radix2Pass(float* __restrict re, float* __restrict im, int h,
                                                      const float* stageCos, const float* stageSin) {
    const float* wc = stageCos + h;
    const float* ws = stageSin + h;
    for (int g = 0; g < 512; g += 2 * h) {
        float* r0 = re + g;
        float* i0 = im + g;
        float* r1 = re + g + h;
        float* i1 = im + g + h;
        for (int j = 0; j < h; j += N) {
            V wr, wi;
            VELMORA_LOAD4(wr, wc + j);
            VELMORA_LOAD4(wi, ws + j);
            V xr, xi, yr, yi;
            VELMORA_LOAD4(xr, r1 + j);
            VELMORA_LOAD4(xi, i1 + j);
            VELMORA_LOAD4(yr, r0 + j);
            VELMORA_LOAD4(yi, i0 + j);
            const V tr = xr * wr - xi * wi, ti = xr * wi + xi * wr;
            VELMORA_STORE4(r1 + j, yr - tr);
            VELMORA_STORE4(i1 + j, yi - ti);
            VELMORA_STORE4(r0 + j, yr + tr);
            VELMORA_STORE4(i0 + j, yi + ti);
        }
    }
}

// The passes after the first two stages: two radix-2 stages (half-spans h and 2h) per pass over
// the data, half the memory traffic, then the last one alone. Passes with h of at least
// Wide floats run on vectors of that many.
template <typename VWide, int Wide>
__attribute__((always_inline)) inline void remainingStages(float* re, float* im, const float* stageCos,
                                                           const float* stageSin) {
    int h = 4;
    for (; 4 * h <= 512; h *= 4) {
        if (h >= Wide) {
            radix4Pass<VWide, Wide>(re, im, h, stageCos, stageSin);
        } else {
            radix4Pass<V4, 4>(re, im, h, stageCos, stageSin);
        }
    }
    for (; h < 512; h *= 2) radix2Pass<VWide, Wide>(re, im, h, stageCos, stageSin);
}

// out = v with its N lanes in reverse order (a macro: no vector crosses a function boundary).
#define VELMORA_REVERSE_LANES(out, v)                                                   \
    do {                                                                                \
        if constexpr (N == 4) {                                                         \
            (out) = __builtin_shufflevector((v), (v), 3, 2, 1, 0);                      \
        } else {                                                                        \
            (out) = __builtin_shufflevector((v), (v), 7, 6, 5, 4, 3, 2, 1, 0);          \
        }                                                                               \
    } while (0)

// Both halves of the real-signal split read bins k = k0 ... k0 + N - 1 of (r, i) ascending and
// m = 512 - k descending (m0 = 513 - N - k0, read reversed), with the twiddles of k.
template <typename V, int N>
__attribute__((always_inline)) inline void loadSplitPair(const float* r, const float* i, const float* splitCos,
                                                         const float* splitSin, int k0, int m0, V& kr, V& ki,
                                                         V& mr, V& mi, V& c, V& s) {
    VELMORA_LOAD4(kr, r + k0);
    VELMORA_LOAD4(ki, i + k0);
    VELMORA_LOAD4(mr, r + m0);
    VELMORA_LOAD4(mi, i + m0);
    VELMORA_LOAD4(c, splitCos + k0);
    VELMORA_LOAD4(s, splitSin + k0);
    VELMORA_REVERSE_LANES(mr, mr);
    VELMORA_REVERSE_LANES(mi, mi);
}

// The forward transform's last step: bins k and m = 512 - k together, N of each at a time,
// k = k0 ... k0 + N - 1 ascending, m = m0 + N - 1 ... m0 descending (m0 = 513 - N - k0), so the m
// side is read and written reversed. Bin 256 pairs with itself; its m form is stored last.
template <typename V, int N>
__attribute__((always_inline)) inline void forwardSplit(const float* zr, const float* zi, const float* splitCos,
                                                        const float* splitSin, float* re, float* im) {
    V half;
    for (int i = 0; i < N; ++i) half[i] = 0.5f;
    for (int k0 = 1; k0 <= 256; k0 += N) {
        const int m0 = 512 - k0 - (N - 1);
        V zkr, zki, zmr, zmi, c, s;
        loadSplitPair<V, N>(zr, zi, splitCos, splitSin, k0, m0, zkr, zki, zmr, zmi, c, s);
        // Even part E = (Z[k] + conj Z[m]) / 2, odd part O = (Z[k] - conj Z[m]) / (2i).
        const V er = half * (zkr + zmr), ei = half * (zki - zmi);
        const V orr = half * (zki + zmi), oi = half * (zmr - zkr);
        const V tr = orr * c - oi * s, ti = orr * s + oi * c;
        VELMORA_STORE4(re + k0, er + tr);
        VELMORA_STORE4(im + k0, ei + ti);
        // X[512 - k] = conj(E) - conj(W^k O) by the symmetry of E and O.
        V mr, mi;
        VELMORA_REVERSE_LANES(mr, er - tr);
        VELMORA_REVERSE_LANES(mi, ti - ei);
        VELMORA_STORE4(re + m0, mr);
        VELMORA_STORE4(im + m0, mi);
    }
}

// The inverse transform's first step, the other way round: Z[k] = E + i O and Z[m] = conj(E) +
// i conj(O) with O = D W^-k, N bins of each at a time. Bin 256 pairs with itself: its k form is
// stored last.
template <typename V, int N>
__attribute__((always_inline)) inline void inverseSplit(const float* re, const float* im, const float* splitCos,
                                                        const float* splitSin, float* wr, float* wi) {
    V half;
    for (int i = 0; i < N; ++i) half[i] = 0.5f;
    for (int k0 = 1; k0 <= 256; k0 += N) {
        const int m0 = 512 - k0 - (N - 1);
        V xr, xi, yr, yi, c, s;
        loadSplitPair<V, N>(re, im, splitCos, splitSin, k0, m0, xr, xi, yr, yi, c, s);
        const V er = half * (xr + yr), ei = half * (xi - yi);
        const V dr = half * (xr - yr), di = half * (xi + yi);
        // O = D W^-k: cos and -sin of the forward twiddle.
        const V orr = dr * c + di * s, oi = di * c - dr * s;
        V mr, mi;
        VELMORA_REVERSE_LANES(mr, er + oi);
        VELMORA_REVERSE_LANES(mi, orr - ei);
        VELMORA_STORE4(wr + m0, mr);
        VELMORA_STORE4(wi + m0, mi);
        VELMORA_STORE4(wr + k0, er - oi);
        VELMORA_STORE4(wi + k0, ei + orr);
    }
}

#if VELMORA_FFT_WIDE
typedef float V8 __attribute__((vector_size(32)));
// The same passes on 256-bit vectors. No fused multiply-add: the products round as in the
// 128-bit path, so both give the same bits.
__attribute__((target("avx"))) void remainingStagesWide(float* re, float* im, const float* stageCos,
                                                       const float* stageSin) {
    remainingStages<V8, 8>(re, im, stageCos, stageSin);
}

__attribute__((target("avx"))) void forwardSplitWide(const float* zr, const float* zi, const float* splitCos,
                                                    const float* splitSin, float* re, float* im) {
    forwardSplit<V8, 8>(zr, zi, splitCos, splitSin, re, im);
}

__attribute__((target("avx"))) void inverseSplitWide(const float* re, const float* im, const float* splitCos,
                                                    const float* splitSin, float* wr, float* wi) {
    inverseSplit<V8, 8>(re, im, splitCos, splitSin, wr, wi);
}
#endif

}  // namespace

bool RealFft1024::wideAvailable() {
#if VELMORA_FFT_WIDE
    // Asked once, whichever thread builds the first transform (the processor check is not
    // itself safe to run from two threads at once).
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return available;
#else
    return false;
#endif
}

void RealFft1024::complexForward() {
    // GCC lowers the vectors to scalar code where SSE is absent.
#if VELMORA_FFT_WIDE
    if (wide_) {
        remainingStagesWide(zr_.data(), zi_.data(), stageCos_.data(), stageSin_.data());
        return;
    }
#endif
    remainingStages<V4, 4>(zr_.data(), zi_.data(), stageCos_.data(), stageSin_.data());
}

void RealFft1024::forward(const float* time, float* re, float* im) {
    // Even samples as real part, odd samples as imaginary part of a 512-point complex signal.
    firstStages<2, false>(time, time + 1);
    complexForward();
    const float* zr = zr_.data();
    const float* zi = zi_.data();
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[kHalf] = zr[0] - zi[0];
    im[kHalf] = 0.0f;
#if VELMORA_FFT_WIDE
    if (wide_) {
        forwardSplitWide(zr, zi, splitCos_.data(), splitSin_.data(), re, im);
        return;
    }
#endif
    forwardSplit<V4, 4>(zr, zi, splitCos_.data(), splitSin_.data(), re, im);
}

void RealFft1024::inverse(const float* re, const float* im, float* time) {
    // Z[k] = E[k] + i O[k] with E = (X[k] + conj X[512-k]) / 2, O = (X[k] - conj X[512-k]) W^-k / 2;
    // the inverse complex transform is done as a forward one on the conjugate, whose imaginary
    // parts the first stages negate as they read them.
    float* __restrict wr = wr_.data();
    float* __restrict wi = wi_.data();
    {
        const float xr = re[0], yr = re[kHalf];
        const float er = 0.5f * (xr + yr), dr = 0.5f * (xr - yr);
        // k = 0: O = dr (W^0 = 1), Z[0] = E + i O.
        wr[0] = er;
        wi[0] = dr;
    }
#if VELMORA_FFT_WIDE
    if (wide_) {
        inverseSplitWide(re, im, splitCos_.data(), splitSin_.data(), wr, wi);
    } else
#endif
    {
        inverseSplit<V4, 4>(re, im, splitCos_.data(), splitSin_.data(), wr, wi);
    }
    firstStages<1, true>(wr, wi);
    complexForward();
    const float scale = 1.0f / float(kHalf);
    const float* zr = zr_.data();
    const float* zi = zi_.data();
    const V4 positive = {scale, scale, scale, scale}, negative = -positive;
    for (int n = 0; n < kHalf; n += 4) {
        V4 a, b;
        VELMORA_LOAD4(a, zr + n);
        VELMORA_LOAD4(b, zi + n);
        a *= positive;
        b *= negative;
        const V4 lo = {a[0], b[0], a[1], b[1]}, hi = {a[2], b[2], a[3], b[3]};
        VELMORA_STORE4(time + 2 * n, lo);
        VELMORA_STORE4(time + 2 * n + 4, hi);
    }
}

}  // namespace velmora

// 1024-point real FFT with precomputed twiddles. The forward transform is unscaled; the inverse
// carries the 1/1024 so that inverse(forward(x)) == x.
#pragma once
#include <array>
#include <cstdint>

namespace velmora {

class RealFft1024 {
public:
    static constexpr int kSize = 1024;
    static constexpr int kBins = kSize / 2 + 1;  // 513

    // allowWide: the passes may run on 256-bit vectors where the processor has them (the same
    // results either way; false keeps the 128-bit passes, for comparing the two).
    explicit RealFft1024(bool allowWide = true);
    // Whether this build and processor can run the 256-bit passes.
    static bool wideAvailable();
    // time[1024] -> re[513], im[513]; X[k] = sum x[n] e^{-2 pi i k n / 1024}.
    void forward(const float* time, float* re, float* im);
    // re[513], im[513] -> time[1024]; the imaginary parts of bins 0 and 512 are ignored.
    void inverse(const float* re, const float* im, float* time);

private:
    static constexpr int kHalf = kSize / 2;  // complex transform length
    // Bit-reversed reading of (re, im) with the first two stages into zr_/zi_.
    template <int Stride, bool Conjugate>
    void firstStages(const float* re, const float* im);
    void complexForward();  // the remaining stages in place on zr_/zi_, natural order out

    bool wide_ = false;
    std::array<uint16_t, kHalf> bitReverse_{};
    // Per-stage twiddles laid out contiguously (stage with half-span h starts at index h).
    std::array<float, kHalf> stageCos_{};
    std::array<float, kHalf> stageSin_{};
    // e^{-2 pi i k / 1024} for the real-signal split, k = 0 ... 256.
    std::array<float, kHalf / 2 + 4> splitCos_{};  // padded: read four at a time
    std::array<float, kHalf / 2 + 4> splitSin_{};
    alignas(32) std::array<float, kHalf> zr_{};
    alignas(32) std::array<float, kHalf> zi_{};
    alignas(32) std::array<float, kHalf> wr_{};  // the inverse's input in natural order
    alignas(32) std::array<float, kHalf> wi_{};
};

}  // namespace velmora

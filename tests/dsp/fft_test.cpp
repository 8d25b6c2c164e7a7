/*
 * Checks RealFft1024 against a direct DFT, checks that its inverse undoes the forward transform,
 * and checks that its 256-bit and 128-bit passes give identical bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "real_fft.h"
#include "signals.h"

using velmora::RealFft1024;

namespace {

// Reference DFT in double precision, computed term by term, for bins 0 to kBins - 1.
std::vector<std::complex<double>> naiveDft(const std::vector<float>& x) {
    std::vector<std::complex<double>> out(RealFft1024::kBins);
    for (int k = 0; k < RealFft1024::kBins; ++k) {
        std::complex<double> acc = 0.0;
        for (int n = 0; n < RealFft1024::kSize; ++n)
            acc += double(x[size_t(n)]) * std::polar(1.0, -2.0 * M_PI * double(k) * n / RealFft1024::kSize);
        out[size_t(k)] = acc;
    }
    return out;
}

// Seeded Gaussian noise, so each run sees the same input.
std::vector<float> noise(uint64_t seed, double scale) {
    vtest::Rng rng(seed);
    std::vector<float> x(RealFft1024::kSize);
    for (auto& v : x) v = float(scale * rng.gaussian());
    return x;
}

}  // namespace

TEST(FftTest, ForwardMatchesNaiveDft) {
    RealFft1024 fft;
    // Noise, a lone impulse at an odd position and a bin-centred tone exercise every butterfly.
    std::vector<std::vector<float>> inputs = {noise(3, 1000.0), std::vector<float>(1024, 0.0f), {}};
    inputs[1][77] = 1.0f;
    inputs[2].resize(1024);
    for (int n = 0; n < 1024; ++n) inputs[2][size_t(n)] = float(std::cos(2.0 * M_PI * 37.0 * n / 1024.0));
    for (const auto& x : inputs) {
        std::vector<float> re(513), im(513);
        fft.forward(x.data(), re.data(), im.data());
        auto ref = naiveDft(x);
        // The tolerance scales with the largest reference magnitude, so noise at scale 1000 and a
        // unit impulse are judged alike.
        double peak = 0.0;
        for (auto& c : ref) peak = std::max(peak, std::abs(c));
        for (int k = 0; k < 513; ++k) {
            ASSERT_NEAR(re[size_t(k)], ref[size_t(k)].real(), 2e-5 * peak) << "bin " << k;
            ASSERT_NEAR(im[size_t(k)], ref[size_t(k)].imag(), 2e-5 * peak) << "bin " << k;
        }
    }
}

TEST(FftTest, InverseUndoesForward) {
    RealFft1024 fft;
    auto x = noise(9, 20000.0);
    std::vector<float> re(513), im(513), y(1024);
    fft.forward(x.data(), re.data(), im.data());
    fft.inverse(re.data(), im.data(), y.data());
    // y must come back at x's scale, so the inverse includes the 1/1024 normalisation.
    for (int n = 0; n < 1024; ++n) ASSERT_NEAR(y[size_t(n)], x[size_t(n)], 0.05) << n;
}

TEST(FftTest, InverseOfSingleBinIsCosine) {
    RealFft1024 fft;
    std::vector<float> re(513, 0.0f), im(513, 0.0f), y(1024);
    re[100] = 512.0f;  // a unit cosine has 512 in bin k and in bin 1024 - k
    im[100] = 0.0f;
    fft.inverse(re.data(), im.data(), y.data());
    for (int n = 0; n < 1024; ++n) ASSERT_NEAR(y[size_t(n)], std::cos(2.0 * M_PI * 100.0 * n / 1024.0), 1e-5);
}

// The 256-bit passes give the 128-bit passes' bits exactly, forward and inverse, so that streams
// do not depend on the processor they were made on.
TEST(FftTest, WidePassesGiveTheSameBits) {
    if (!RealFft1024::wideAvailable()) GTEST_SKIP() << "no 256-bit passes on this build or processor";
    RealFft1024 wide(true), narrow(false);
    for (uint64_t seed : {1, 2, 3}) {
        // Seed 3 uses tiny amplitudes, so the passes are also compared where rounding affects
        // small values.
        const auto x = noise(seed, seed == 3 ? 1e-3 : 30000.0);
        std::vector<float> re[2], im[2], y[2];
        RealFft1024* both[2] = {&wide, &narrow};
        for (int k = 0; k < 2; ++k) {
            re[k].resize(513), im[k].resize(513), y[k].resize(1024);
            both[k]->forward(x.data(), re[k].data(), im[k].data());
            // The round trip is run on both instances as well, so the inverse passes are compared
            // too.
            both[k]->inverse(re[k].data(), im[k].data(), y[k].data());
        }
        for (int b = 0; b < 513; ++b) {
            ASSERT_EQ(re[0][size_t(b)], re[1][size_t(b)]) << "bin " << b;
            ASSERT_EQ(im[0][size_t(b)], im[1][size_t(b)]) << "bin " << b;
        }
        for (int n = 0; n < 1024; ++n) ASSERT_EQ(y[0][size_t(n)], y[1][size_t(n)]) << "sample " << n;
    }
}

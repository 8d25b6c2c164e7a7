#include "kaiser_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(KaiserBeta, FollowsKaisersFormulas) {
    EXPECT_NEAR(kaiserBeta(75.0), 7.30626, 1e-5);
    EXPECT_NEAR(kaiserBeta(90.0), 0.1102 * 81.3, 1e-12);
    EXPECT_NEAR(kaiserBeta(40.0), 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19.0, 1e-12);
    EXPECT_NEAR(kaiserBeta(50.0), 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0, 1e-12);
    EXPECT_EQ(kaiserBeta(20.0), 0.0);
    // Above 140 dB the window keeps growing instead of collapsing to a rectangle.
    EXPECT_NEAR(kaiserBeta(150.0), 0.1102 * 141.3, 1e-12);
}

TEST(BesselI0, MatchesTheStandardLibrary) {
    for (double x : {0.0, 0.25, 1.0, 3.0, 7.30626, 12.0, 20.0, 30.0})
        EXPECT_NEAR(besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-13) << x;
}

TEST(KaiserLength, IsKaisersEstimate) {
    // (75 - 7.95) / (14.36 * 0.01) + 1 = 467.9
    EXPECT_EQ(kaiserLength(75.0, 0.01), 467.0);
    EXPECT_EQ(kaiserLength(5.0, 0.01), 1.0);
}

// The prototype, sampled at an arbitrary rate and taken through a dense DFT, has unit gain in
// the pass band and reaches the attenuation in the stop band.
TEST(KaiserLowpass, MeetsPassAndStopBand) {
    const double attenuation = 75.0;
    const double oversampling = 8.0;           // prototype samples per input sample
    const double pass = 0.40, stop = 0.45;     // cycles per input sample
    const double span = kaiserLength(attenuation, (stop - pass) / oversampling) - 1;  // in prototype samples
    const int64_t n = int64_t(span) | 1;
    const KaiserLowpass lp = makeKaiserLowpass(0.5 * (pass + stop), double(n - 1) / 2 / oversampling, attenuation);
    std::vector<double> h(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) h[size_t(k)] = kaiserLowpassAt(lp, (double(k) - double(n - 1) / 2) / oversampling) / oversampling;
    auto response = [&](double f) {  // f in cycles per input sample; the filter is symmetric
        double sum = 0;
        for (int64_t k = 0; k < n; ++k) sum += h[size_t(k)] * std::cos(2 * M_PI * f / oversampling * (double(k) - double(n - 1) / 2));
        return std::fabs(sum);
    };
    double worstPass = 0, worstStop = 0;
    for (double f = 0; f <= pass; f += 0.002) worstPass = std::max(worstPass, std::fabs(20 * std::log10(response(f))));
    for (double f = stop; f <= oversampling / 2; f += 0.003) worstStop = std::max(worstStop, response(f));
    EXPECT_LT(worstPass, 0.01);
    EXPECT_LT(20 * std::log10(worstStop), -attenuation);
}

}  // namespace

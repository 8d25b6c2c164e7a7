// Stereo pre-processing: created only on request and for two channels, the mid signal always
// passes, the side signal is attenuated by the table's gain, and the attenuation moves by at most
// its rise and fall per granule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stereo_preprocessing.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

TEST(StereoPreprocessing, ExistsOnlyOnRequestForTwoChannels) {
    StereoPreprocessing s;
    stereoPreprocessingOpen(s, 2, 165000, 44100, 0);
    EXPECT_EQ(s.active, 0);
    stereoPreprocessingOpen(s, 1, 165000, 44100, 1);
    EXPECT_EQ(s.active, 0);
    std::vector<float> l(576, 100.0f), r(576, -50.0f);
    stereoPreprocessingProcess(s, l.data(), r.data(), 576);
    EXPECT_EQ(l[10], 100.0f);
    EXPECT_EQ(r[10], -50.0f);
    stereoPreprocessingOpen(s, 2, 165000, 44100, 1);
    EXPECT_EQ(s.active, 1);
    EXPECT_FLOAT_EQ(s.attenuation, 1.5f);
    EXPECT_FLOAT_EQ(s.gainA[0], 1.0f);
    EXPECT_FLOAT_EQ(s.gainB[0], 0.0f);
}

TEST(StereoPreprocessing, KeepsTheMidAndScalesTheSide) {
    StereoPreprocessing s;
    stereoPreprocessingOpen(s, 2, 64000, 44100, 1);
    for (float fixed : {0.2f, 4.0f, 12.0f}) {
        s.fixedAttenuation = fixed;
        std::vector<float> l(576), r(576);
        for (int n = 0; n < 576; ++n) {
            l[size_t(n)] = float(1000.0 * std::sin(n * 0.1));
            r[size_t(n)] = float(300.0 * std::cos(n * 0.37));
        }
        const auto l0 = l, r0 = r;
        stereoPreprocessingProcess(s, l.data(), r.data(), 576);
        const int i = int(fixed + 0.5f);
        const double g = i == 0 ? 1.0 : std::pow(10.0, -0.5 * i / 20.0);
        for (size_t n = 0; n < 576; ++n) {
            ASSERT_NEAR(l[n] + r[n], l0[n] + r0[n], 1e-2);
            ASSERT_NEAR(l[n] - r[n], g * (l0[n] - r0[n]), 1e-2);
        }
    }
}

// High entropy with balanced channels drives the attenuation up, by at most sampleRate / 128000
// per granule; low entropy lets it fall by at most sampleRate / 1.6e6.
TEST(StereoPreprocessing, AttenuationMovesWithinItsRates) {
    StereoPreprocessing s;
    stereoPreprocessingOpen(s, 2, 64000, 44100, 1);
    std::vector<float> l(576, 0.0f), r(576, 0.0f);
    float last = s.attenuation;
    for (int g = 0; g < 60; ++g) {
        stereoPreprocessingReport(s, 1e9f, 1e9f, 4000.0f, 4000.0f);
        stereoPreprocessingProcess(s, l.data(), r.data(), 576);
        EXPECT_LE(s.attenuation - last, 44100.0f / 128000.0f + 1e-5f);
        last = s.attenuation;
    }
    EXPECT_GT(s.attenuation, 10.0f);
    for (int g = 0; g < 20; ++g) {
        stereoPreprocessingReport(s, 1e9f, 1e9f, 0.0f, 0.0f);
        stereoPreprocessingProcess(s, l.data(), r.data(), 576);
        EXPECT_NEAR(last - s.attenuation, 44100.0f / 1.6e6f, 1e-4f);
        last = s.attenuation;
    }
}

}  // namespace

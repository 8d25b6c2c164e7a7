#include <gtest/gtest.h>

#include <cmath>

#include "process.h"
#include "spatial_test_util.h"
#include "wav_io.h"

// The transform path with the equalisation off must give exactly the matrix that sox computes
// sample by sample in the time domain (delayed by the analyser's delay).
TEST(DownmixOracleTest, MatrixAgreesWithSoxRemix) {
    VTEST_REQUIRE_TOOL("sox");
    vtest::Audio mix = vtest::makeSixChannelMix(44100, 1152 * 12, 5);
    for (int64_t n = 0; n < mix.frames(); ++n) mix.at(n, 3) = 0.0f;  // the LFE cut is checked elsewhere
    vtest::TempDir dir;
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), mix, vtest::WavFormat::Float32));
    auto r = vtest::run({"sox", dir.file("in.wav"), "-e", "floating-point", "-b", "32", dir.file("out.wav"), "remix", "-m",
                         "1v0.63,3v0.44,4v0.44,5v0.63", "2v0.63,3v0.44,4v0.44,6v0.63"});
    ASSERT_EQ(r.status, 0) << r.err;
    vtest::Audio ref;
    ASSERT_TRUE(vtest::readWav(dir.file("out.wav"), ref));
    ASSERT_EQ(ref.channels, 2);

    auto run = spatialtest::runAnalyser(mix, 44100, /*equalise=*/false);
    ASSERT_TRUE(run.ok);
    double worst = 0.0, peak = 0.0;
    const int64_t frames = int64_t(run.downmix.size()) / 2;
    for (int64_t n = run.delay + 1024; n < frames; ++n)
        for (int c = 0; c < 2; ++c) {
            const double expect = ref.at(n - run.delay, c) * 32768.0;
            worst = std::max(worst, std::fabs(run.downmix[size_t(2 * n + c)] - expect));
            peak = std::max(peak, std::fabs(expect));
        }
    EXPECT_LT(worst, 1e-4 * peak) << "peak " << peak;
}

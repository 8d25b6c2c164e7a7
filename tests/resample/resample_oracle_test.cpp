// Our conversion against sox's `rate -h` on the same pass-band signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"
#include "resample_harness.h"
#include "signals.h"

namespace {

// Stores the samples as native-endian 32-bit floats with no header, the raw format that is passed
// to sox below.
bool writeRaw(const std::string& path, const std::vector<float>& x) {
    std::vector<uint8_t> bytes(x.size() * sizeof(float));
    std::memcpy(bytes.data(), x.data(), bytes.size());
    return vtest::writeFile(path, bytes);
}

// Trailing bytes short of a whole float are dropped.
std::vector<float> readRaw(const std::string& path) {
    std::vector<uint8_t> bytes = vtest::readFile(path);
    std::vector<float> x(bytes.size() / sizeof(float));
    std::memcpy(x.data(), bytes.data(), x.size() * sizeof(float));
    return x;
}

struct RateCase {
    int32_t inRate, outRate;
};

class ResampleVersusSox : public ::testing::TestWithParam<RateCase> {};

// Tones spread over our pass band: both converters are flat and linear-phase there, so once our
// delay is taken off the two outputs must agree to within both filters' ripple.
TEST_P(ResampleVersusSox, AgreesInThePassBand) {
    VTEST_REQUIRE_TOOL("sox");
    const auto [inRate, outRate] = GetParam();
    // The highest tone sits at 85% of the lower Nyquist frequency, e.g. 0.85 × 22050 = 18742.5 Hz
    // for 44100 to 48000.
    const double top = 0.85 * std::min(inRate, outRate) / 2;
    const int32_t blocks = 16;
    // Input long enough for about blocks × 1152 frames at the output rate.
    vtest::Audio a = vtest::makeSilence(inRate, 1, int64_t(blocks) * 1152 * inRate / outRate);
    // Seven tones at evenly spaced frequencies up to 0.999 × top.
    for (int k = 1; k <= 7; ++k) vtest::addSine(a, 0, top * k / 7.0 * 0.999, 0.1, 0.3 * k);
    vtest::TempDir dir;
    ASSERT_TRUE(writeRaw(dir.file("in.f32"), a.samples));
    const std::vector<std::string> raw{"-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"};
    std::vector<std::string> argv{"sox"};
    argv.insert(argv.end(), raw.begin(), raw.end());
    argv.insert(argv.end(), {"-r", std::to_string(inRate), dir.file("in.f32")});
    argv.insert(argv.end(), raw.begin(), raw.end());
    // The output uses the same raw mono float format, and `rate -h` converts to outRate.
    argv.insert(argv.end(), {"-r", std::to_string(outRate), dir.file("out.f32"), "rate", "-h", std::to_string(outRate)});
    vtest::RunResult run = vtest::run(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<float> theirs = readRaw(dir.file("out.f32"));

    rtest::Converted ours = rtest::convert(inRate, outRate, 1, a.samples, blocks);
    // 2000 samples are left out at each end, so edge transients stay out of the comparison.
    const int64_t from = 2000, to = int64_t(theirs.size()) - 2000;
    ASSERT_GT(to - from, 10000);
    // Our output is read delay samples later than theirs, so it must extend past to + delay.
    ASSERT_LT(to + ours.delay, int64_t(ours.samples.size()));
    double signal = 0, difference = 0;
    for (int64_t n = from; n < to; ++n) {
        double t = theirs[size_t(n)], o = ours.samples[size_t(n + ours.delay)];
        signal += t * t;
        difference += (t - o) * (t - o);
    }
    // The difference energy must be more than 70 dB below the signal energy, i.e. under 1e-7 of
    // it.
    EXPECT_LT(10 * std::log10(difference / signal), -70.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleVersusSox,
                         ::testing::Values(RateCase{44100, 48000}, RateCase{48000, 44100}, RateCase{96000, 48000},
                                           RateCase{22050, 44100}));

}  // namespace

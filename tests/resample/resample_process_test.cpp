// Conversion itself: pass-through, block sizes, long-run exactness, level, frequency, delay and
// stop-band attenuation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "error_handler.h"
#include "resample.h"
#include "resample_harness.h"
#include "signals.h"

namespace {

// Amplitude and phase of a tone of known frequency in x[from, to), by least squares on sin and cos,
// and the RMS of what is left, everything relative to `reference`.
struct ToneFit {
    double gainDb;
    double phase;
    double residualDb;
};

ToneFit fitTone(const std::vector<float>& x, int channels, int ch, int64_t from, int64_t to, double cycles,
                double reference) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int64_t n = from; n < to; ++n) {
        double s = std::sin(2 * M_PI * cycles * double(n)), c = std::cos(2 * M_PI * cycles * double(n));
        double v = x[size_t(n * channels + ch)];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += v * s;
        xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double residual = 0;
    for (int64_t n = from; n < to; ++n) {
        double v = x[size_t(n * channels + ch)] - a * std::sin(2 * M_PI * cycles * double(n)) -
                   b * std::cos(2 * M_PI * cycles * double(n));
        residual += v * v;
    }
    residual = std::sqrt(2 * residual / double(to - from));
    return {20 * std::log10(std::hypot(a, b) / reference), std::atan2(b, a),
            20 * std::log10(std::max(residual, 1e-15) / reference)};
}

std::vector<float> interleavedTones(int rate, int channels, int64_t frames, const std::vector<double>& freqs,
                                    double amplitude) {
    vtest::Audio a = vtest::makeSilence(rate, channels, frames);
    for (int c = 0; c < channels; ++c) vtest::addSine(a, c, freqs[size_t(c) % freqs.size()], amplitude);
    return a.samples;
}

TEST(ResamplePassThrough, CopiesInputWithoutDelay) {
    Resampler* r = nullptr;
    ASSERT_EQ(resampleOpen(&r, 48000, 48000, 6, 6912, 6912, 0, 9, nullptr, nullptr), 0);
    EXPECT_EQ(resampleDelay(r), 0);
    vtest::Rng rng(5);
    for (int block = 0; block < 3; ++block) {
        float* buffer = nullptr;
        int32_t need = 0, outCount = 0;
        resampleBuffers(r, &buffer, &need, &outCount);
        ASSERT_EQ(need, 6912);
        ASSERT_EQ(outCount, 6912);
        std::vector<float> input(static_cast<size_t>(need));
        for (float& v : input) v = float(rng.uniform() * 2 - 1);
        std::copy(input.begin(), input.end(), buffer);
        float* output = nullptr;
        ASSERT_EQ(resampleProcess(r, buffer, need, &output, &outCount, nullptr), 0);
        ASSERT_EQ(outCount, 6912);
        EXPECT_TRUE(std::equal(input.begin(), input.end(), output));
    }
    resampleClose(r);
}

TEST(ResampleBlocks, WrongInputCountIsRefusedAndHarmless) {
    Resampler* r = nullptr;
    const ResamplerFilterRequest filterRequest = rtest::engineFilterRequest(44100, 48000);
    ASSERT_EQ(resampleOpen(&r, 44100, 48000, 2, 2116, 2304, 16, 9, &filterRequest, nullptr), 0);
    float* buffer = nullptr;
    int32_t need = 0, outCount = 0;
    resampleBuffers(r, &buffer, &need, &outCount);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(outCount, 2304);
    EXPECT_TRUE(need == 2116 || need == 2118) << need;
    float* output = nullptr;
    ErrorRecord* error = nullptr;
    for (int32_t wrong : {need - 2, need + 2, need - 1, 0}) {
        EXPECT_EQ(resampleProcess(r, buffer, wrong, &output, &outCount, &error), 1);
        EXPECT_EQ(rtest::firstMessage(error), "input block size inconsistent");
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(outCount, 0);
        errorFree(error);
    }
    EXPECT_EQ(resampleProcess(r, nullptr, need, &output, &outCount, &error), 1);
    errorFree(error);
    int32_t again = 0;
    resampleBuffers(r, nullptr, &again, nullptr);
    EXPECT_EQ(again, need);
    EXPECT_EQ(resampleProcess(r, buffer, need, &output, &outCount, &error), 0);
    EXPECT_EQ(error, nullptr);
    resampleClose(r);
}

struct RateCase {
    int32_t inRate, outRate;
};

class ResampleLongRun : public ::testing::TestWithParam<RateCase> {};

// Over many blocks, the input taken must follow inRate / outRate exactly: after the first block
// the needs vary between floor and ceil of 1152 x inRate / outRate and never drift.
TEST_P(ResampleLongRun, TakesExactlyTheRatioOfInput) {
    const auto [inRate, outRate] = GetParam();
    const int32_t channels = 2;
    const int32_t blocks = 60;  // longer than the longest block pattern (49 blocks)
    rtest::Converted c = rtest::convert(inRate, outRate, channels, {}, blocks);
    ASSERT_EQ(c.blockInput.size(), size_t(blocks));
    const double perBlock = 1152.0 * inRate / outRate;
    int64_t taken = 0;
    double lowest = 1e9, highest = -1e9;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t frames = c.blockInput[size_t(b)] / channels;
        ASSERT_EQ(c.blockInput[size_t(b)] % channels, 0);
        // The first block may need a little less: the filter's look-ahead starts inside the
        // zeros before the signal.
        if (b == 0) {
            ASSERT_LE(frames, int32_t(std::ceil(perBlock)));
        } else {
            ASSERT_TRUE(frames == int32_t(std::floor(perBlock)) || frames == int32_t(std::ceil(perBlock)))
                << "block " << b << ": " << frames;
        }
        taken += frames;
        // Input taken minus the exact share of the output made so far: a constant look-ahead
        // that may only wobble by the rounding of one frame.
        const double lead = double(taken) - perBlock * (b + 1);
        if (b > 0) {
            lowest = std::min(lowest, lead);
            highest = std::max(highest, lead);
        }
    }
    EXPECT_LT(highest - lowest, 1.0 + 1e-9);
    // Over one period of the block pattern, the count is exact.
    const int64_t g = std::gcd(int64_t(1152) * inRate, int64_t(outRate));
    const int64_t period = outRate / g;
    ASSERT_LT(period, blocks);
    int64_t sum = 0;
    for (int64_t b = 1; b <= period; ++b) sum += c.blockInput[size_t(b)] / channels;
    EXPECT_EQ(sum * outRate, int64_t(1152) * inRate * period);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleLongRun,
                         ::testing::Values(RateCase{37800, 44100}, RateCase{44100, 48000}, RateCase{48000, 44100},
                                           RateCase{96000, 48000}, RateCase{22050, 44100}, RateCase{32000, 44100}));

struct ToneCase {
    int32_t inRate, outRate;
    double freq;  // Hz, a pass-band tone
};

class ResampleTone : public ::testing::TestWithParam<ToneCase> {};

// A pass-band tone keeps its level and frequency, arrives exactly `delay` output frames late,
// and comes out clean: images and aliases at least 75 dB down. Two channels carry different
// tones to show they stay apart.
TEST_P(ResampleTone, KeepsLevelFrequencyAndTiming) {
    const auto [inRate, outRate, freq] = GetParam();
    const int channels = 2;
    const double amplitude = 0.5;
    const int32_t blocks = 12;
    const std::vector<double> freqs{freq, freq * 0.37};
    std::vector<float> input = interleavedTones(inRate, channels, int64_t(blocks) * 1152 * inRate / outRate + 2000,
                                                freqs, amplitude);
    rtest::Converted c = rtest::convert(inRate, outRate, channels, input, blocks);
    const int64_t frames = int64_t(c.samples.size()) / channels;
    const int64_t from = c.delay + 400, to = frames - 400;
    ASSERT_GT(to - from, 4000);
    for (int ch = 0; ch < channels; ++ch) {
        const double cycles = freqs[size_t(ch)] / outRate;
        ToneFit fit = fitTone(c.samples, channels, ch, from, to, cycles, amplitude);
        EXPECT_NEAR(fit.gainDb, 0.0, 0.01) << "channel " << ch;
        EXPECT_LT(fit.residualDb, -75.0) << "channel " << ch;
        // sin(2 pi f (n - delay) / outRate) has phase -2 pi f delay / outRate.
        double expected = -2 * M_PI * cycles * c.delay;
        double error = std::remainder(fit.phase - expected, 2 * M_PI);
        EXPECT_NEAR(error, 0.0, 1e-3) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTone,
                         ::testing::Values(ToneCase{44100, 48000, 1000.0}, ToneCase{48000, 44100, 15000.0},
                                           ToneCase{96000, 48000, 19000.0}, ToneCase{22050, 44100, 9000.0},
                                           ToneCase{32000, 44100, 12500.0}, ToneCase{192000, 44100, 5000.0},
                                           ToneCase{37800, 44100, 17000.0}, ToneCase{44100, 44100, 700.0}));

class ResampleClick : public ::testing::TestWithParam<RateCase> {};

// A click on an input frame that falls on an output frame shows up `delay` frames later.
TEST_P(ResampleClick, PeaksAtReportedDelay) {
    const auto [inRate, outRate] = GetParam();
    const int64_t g = std::gcd(int64_t(inRate), int64_t(outRate));
    const int64_t up = outRate / g, down = inRate / g;
    const int64_t inputFrame = down * ((2000 * inRate / outRate) / down + 1);
    const int64_t outputFrame = inputFrame / down * up;
    vtest::Audio a = vtest::makeSilence(inRate, 1, inputFrame + 4000);
    vtest::addClick(a, 0, inputFrame, 1.0f);
    rtest::Converted c = rtest::convert(inRate, outRate, 1, a.samples, 6);
    ASSERT_GT(int64_t(c.samples.size()), outputFrame + c.delay + 10);
    const auto peak = std::max_element(c.samples.begin(), c.samples.end());
    EXPECT_EQ(peak - c.samples.begin(), outputFrame + c.delay);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleClick,
                         ::testing::Values(RateCase{44100, 48000}, RateCase{48000, 44100}, RateCase{96000, 48000},
                                           RateCase{22050, 44100}, RateCase{32000, 44100}));

class ResampleStopBand : public ::testing::TestWithParam<ToneCase> {};

// Downward: a tone between the stop-band edge and the input Nyquist frequency may only come
// back as an alias, at least 75 dB down.
TEST_P(ResampleStopBand, RejectsToneAboveCutoff) {
    const auto [inRate, outRate, freq] = GetParam();
    const double amplitude = 0.5;
    const int32_t blocks = 8;
    std::vector<float> input = interleavedTones(inRate, 1, int64_t(blocks) * 1152 * inRate / outRate + 2000,
                                                {freq}, amplitude);
    rtest::Converted c = rtest::convert(inRate, outRate, 1, input, blocks);
    const int64_t frames = int64_t(c.samples.size());
    double sum = 0;
    for (int64_t n = c.delay + 400; n < frames - 400; ++n) sum += double(c.samples[size_t(n)]) * c.samples[size_t(n)];
    const double level = 20 * std::log10(std::sqrt(2 * sum / double(frames - 800 - c.delay)) / amplitude);
    EXPECT_LT(level, -75.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleStopBand,
                         ::testing::Values(ToneCase{48000, 44100, 22100.0}, ToneCase{48000, 44100, 23900.0},
                                           ToneCase{96000, 48000, 24050.0}, ToneCase{96000, 48000, 40000.0},
                                           ToneCase{192000, 44100, 60000.0}));

}  // namespace

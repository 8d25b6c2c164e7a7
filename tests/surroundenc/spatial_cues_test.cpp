#include <gtest/gtest.h>

#include <cmath>

#include "cue_bands.h"
#include "spatial_test_util.h"

using spatialtest::runAnalyser;

namespace {
constexpr int kR = 0, kC = 1, kLfe = 2, kLs = 3, kRs = 4;  // level pairs against L
constexpr int kFrames = 1152 * 12;

int bandOf(double hz, int rate) {
    velmora::ErbPartition p;
    velmora::makeCueBands(rate, p);
    const int bin = int(std::lround(hz * 1024.0 / rate));
    for (int b = 0; b < p.count; ++b)
        if (bin < p.edges[b]) return b;
    return -1;
}
}  // namespace

TEST(SpatialCuesTest, ToneSixDecibelsLowerInCentre) {
    for (int rate : {44100, 48000}) {
        vtest::Audio a = vtest::makeSilence(rate, 6, kFrames);
        vtest::addSine(a, 0, 1000.0, 0.3);
        vtest::addSine(a, 2, 1000.0, 0.15);
        auto run = runAnalyser(a, rate);
        ASSERT_TRUE(run.ok);
        const int band = bandOf(1000.0, rate);
        const auto& f = run.frames.back();
        EXPECT_NEAR(f.icld[kC][band], -6.02, 0.1) << rate;
        EXPECT_EQ(f.quantised.fine[kC][band], 6);    // -6 dB in 3 dB steps
        EXPECT_EQ(f.quantised.coarse[kC][band], 3);  // -6 dB in 6 dB steps
        for (int p : {kR, kLfe, kLs, kRs}) EXPECT_FLOAT_EQ(f.icld[p][band], -24.0f) << p;
    }
}

TEST(SpatialCuesTest, OneActiveChannelFloorsTheOthers) {
    vtest::Audio a = vtest::makeSilence(44100, 6, kFrames);
    vtest::addNoise(a, 0, 0.2, 3);
    auto run = runAnalyser(a);
    ASSERT_TRUE(run.ok);
    const auto& f = run.frames.back();
    for (int p = 0; p < 5; ++p)
        for (int b = 0; b < velmora::cueBandsOfPair(p); ++b) {
            EXPECT_FLOAT_EQ(f.icld[p][b], -24.0f) << p << " " << b;
            EXPECT_EQ(f.quantised.fine[p][b], 0);
        }
    // L is active; the silent channels are 40 dB below it in every band and have no samples above 16.
    EXPECT_EQ(f.activeNow[0], 1);
    for (int c = 1; c < 6; ++c) EXPECT_EQ(f.activeNow[c], 0) << c;
}

TEST(SpatialCuesTest, SilenceGivesZeroLevelsFullCoherenceAndAllActive) {
    auto run = runAnalyser(vtest::makeSilence(44100, 6, 1152 * 4));
    ASSERT_TRUE(run.ok);
    for (const auto& f : run.frames) {
        for (int p = 0; p < 5; ++p)
            for (int b = 0; b < 20; ++b) ASSERT_FLOAT_EQ(f.icld[p][b], 0.0f);
        for (int b = 0; b < 20; ++b) {
            ASSERT_FLOAT_EQ(f.icc[b], 1.0f);
            ASSERT_EQ(f.quantised.icc[b], 7);
        }
        for (int c = 0; c < 6; ++c) ASSERT_EQ(f.activeNow[c], 1);
    }
}

TEST(SpatialCuesTest, CoherenceOfIdenticalAndOfIndependentSurrounds) {
    vtest::Audio same = vtest::makeSilence(44100, 6, kFrames);
    vtest::addNoise(same, 0, 0.2, 1);
    vtest::addNoise(same, 1, 0.2, 2);
    vtest::addNoise(same, 4, 0.2, 1);  // Ls = L
    vtest::addNoise(same, 5, 0.2, 2);  // Rs = R
    vtest::Audio independent = vtest::makeSilence(44100, 6, kFrames);
    for (int c : {0, 1, 4, 5}) vtest::addNoise(independent, c, 0.2, uint64_t(10 + c));
    auto s = runAnalyser(same), i = runAnalyser(independent);
    ASSERT_TRUE(s.ok && i.ok);
    double meanIndependent = 0.0;
    for (int b = 0; b < 20; ++b) {
        EXPECT_GT(s.frames.back().icc[b], 0.97f) << b;
        meanIndependent += i.frames.back().icc[b] / 20.0;
        EXPECT_LT(i.frames.back().icc[b], 0.4f) << b;
    }
    EXPECT_LT(meanIndependent, 0.2);
}

TEST(SpatialCuesTest, ActivityFlagsTravelWithTheCuesOfTheirFrame) {
    vtest::Audio a = vtest::makeSilence(44100, 6, 1152 * 4);
    vtest::addNoise(a, 0, 0.2, 5);
    // C starts in analysis frame 3 (samples 1728 ...), loud enough to pass the sample threshold.
    for (int64_t n = 576 * 3; n < a.frames(); ++n) a.at(n, 2) = 0.2f;
    auto run = runAnalyser(a);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.frames[2].activeNow[2], 0);
    EXPECT_EQ(run.frames[3].activeNow[2], 1);
    for (const auto& f : run.frames)
        for (int c = 0; c < 6; ++c) ASSERT_EQ(f.quantised.active[c], f.activeNow[c]);
}

// L audible by its samples but 50 dB below a loud C in every band, Ls 20 dB below C: against an
// L held at the bottom of the range C and Ls could not both be right. L's flag goes off, the
// decoder fades it out, and the levels of C and Ls are sent as they are, 20 dB apart. With L only
// 10 dB below C the flag stays on.
TEST(SpatialCuesTest, FarQuieterLeftIsFadedOutInsteadOfSqueezingTheRange) {
    for (double leftDb : {-50.0, -10.0}) {
        vtest::Audio a = vtest::makeSilence(44100, 6, kFrames);
        vtest::addNoise(a, 2, 0.3, 7);
        vtest::addNoise(a, 4, 0.03, 8);
        vtest::addNoise(a, 0, 0.3 * std::pow(10.0, leftDb / 20.0), 9);
        auto run = runAnalyser(a);
        ASSERT_TRUE(run.ok);
        const auto& f = run.frames.back();
        EXPECT_EQ(f.activeNow[0], leftDb > -20.0 ? 1 : 0) << leftDb;
        for (int c = 1; c < 6; ++c) EXPECT_EQ(f.activeNow[c], c == 2 || c == 4 ? 1 : 0) << leftDb << " " << c;
        if (leftDb > -20.0) continue;
        // Noise measured over a few bins per band: over the last eight frames each band within
        // 5 dB, all bands together within 2 dB.
        double mean = 0.0;
        for (int b = 0; b < 20; ++b) {
            double apart = 0.0;
            for (size_t i = run.frames.size() - 8; i < run.frames.size(); ++i)
                apart += 3.0 * (int(run.frames[i].quantised.fine[kC][b]) - int(run.frames[i].quantised.fine[kLs][b])) / 8.0;
            EXPECT_NEAR(apart, 20.0, 5.0) << b;
            mean += apart / 20.0;
        }
        EXPECT_NEAR(mean, 20.0, 2.0);
    }
}

// The refinement of older slots runs on a worker thread while the caller's thread analyses the
// next frames: whatever the timing, the packets and the down-mix are those of the refinement run
// in order on one thread. Channels that come and go exercise the fades and the level search.
TEST(SpatialAnalyzerTest, RefinementOnTheWorkerGivesTheSamePacketsAsInOrder) {
    vtest::Audio a = vtest::makeSixChannelMix(48000, 1152 * 60, 5);
    for (int64_t n = 0; n < a.frames(); ++n) {
        const int64_t phase = n / 9000;
        for (int c = 0; c < 6; ++c)
            if ((phase + c) % 3 == 0) a.samples[size_t(n * 6 + c)] *= 0.001f;
    }
    const auto aside = runAnalyser(a, 48000, true, true, true);
    const auto inOrder = runAnalyser(a, 48000, true, true, false);
    ASSERT_TRUE(aside.ok && inOrder.ok);
    ASSERT_EQ(aside.payloads.size(), inOrder.payloads.size());
    for (size_t i = 0; i < aside.payloads.size(); ++i) EXPECT_EQ(aside.payloads[i], inOrder.payloads[i]) << "frame " << i;
    EXPECT_EQ(aside.downmix, inOrder.downmix);
    // And the refinement did change something, so the comparison means what it says.
    const auto unrefined = runAnalyser(a, 48000, true, false);
    EXPECT_NE(aside.payloads, unrefined.payloads);
}

TEST(SpatialAnalyzerTest, SetUpAcceptsOnlyTheSixToTwoModeZeroConfiguration) {
    struct Case {
        int rate, in, out, delay, mode, ok;
    } cases[] = {
        {44100, 6, 2, 1201, 0, 1}, {48000, 6, 2, 1201, 0, 1}, {44100, 6, 2, 0, 0, 1},
        {44100, 5, 2, 1201, 0, 0}, {44100, 6, 1, 1201, 0, 0}, {44100, 6, 2, 1201, 1, 0},
        {44100, 6, 2, -1, 0, 0},   {0, 6, 2, 1201, 0, 0},     {8000, 6, 2, 1201, 0, 0},
    };
    for (const auto& c : cases) {
        SpatialAnalyzer* a = bccencCreate();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(bccencInit(a, c.rate, c.in, c.out, c.delay, c.mode), c.ok) << c.rate << " " << c.in << " " << c.out;
        bccencFree(a);
    }
    EXPECT_EQ(bccencInit(nullptr, 44100, 6, 2, 1201, 0), 0);
    bccencFree(nullptr);
}

TEST(SpatialAnalyzerTest, FramesFailBeforeSetUpAndWithAWrongCount) {
    SpatialAnalyzer* a = bccencCreate();
    std::vector<float> in(6 * 1152, 0.0f), mix(2 * 1152);
    uint8_t payload[1024];
    int32_t bytes = 7, count = 7;
    EXPECT_EQ(bccencProcessFrame(a, in.data(), 6 * 1152, payload, &bytes, mix.data(), &count), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(bccencInit(a, 44100, 6, 2, 1201, 0), 1);
    EXPECT_EQ(bccencProcessFrame(a, in.data(), 6 * 1151, payload, &bytes, mix.data(), &count), 0);
    EXPECT_EQ(bccencProcessFrame(a, in.data(), 6 * 1152, payload, &bytes, mix.data(), &count), 1);
    EXPECT_EQ(count, 2 * 1152);
    EXPECT_GT(bytes, 0);
    // Non-finite input must not break the frame.
    in[100] = std::nanf("");
    in[200] = INFINITY;
    EXPECT_EQ(bccencProcessFrame(a, in.data(), 6 * 1152, payload, &bytes, mix.data(), &count), 1);
    EXPECT_LE(bytes, kSpatialPayloadMaxBytes);
    bccencFree(a);
}

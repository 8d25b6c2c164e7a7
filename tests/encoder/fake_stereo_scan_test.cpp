// The multichannel pre-scan's operations on hand-made blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "encoder_program.h"
#include "fake_stereo_scan.h"

namespace {

// Blocks are interleaved: sample i of channel ch sits at index i * kCh + ch, so one block holds
// 1152 * 6 = 6912 floats.
constexpr int kCh = 6;
constexpr int kFrames = 1152;

// An all-zero block, so only the channels a test fills carry signal.
std::vector<float> block() { return std::vector<float>(size_t(kFrames * kCh), 0.0f); }

void fillTone(std::vector<float>& b, int ch, double freq, double amp) {
    // The phase offset of ch keeps channels that share a frequency from being identical, and the
    // amplitude of 1000 lies far above the activity threshold of 8.
    for (int i = 0; i < kFrames; ++i) b[size_t(i * kCh + ch)] = float(amp * std::sin(0.01 * freq * i + ch));
}

TEST(FakeStereoScan, ActivityIsAMagnitudeAboveEight) {
    std::vector<float> b = block();
    // A magnitude of exactly 8 is not above the threshold, so the channel still counts as silent.
    b[10 * kCh + 2] = 8.0f;
    EXPECT_EQ(isChannelActive(b.data(), 2, kCh, kFrames), 0);
    // A negative sample counts by its magnitude, so -8.001 makes channel 2 active.
    b[11 * kCh + 2] = -8.001f;
    EXPECT_EQ(isChannelActive(b.data(), 2, kCh, kFrames), 1);
    // Channel 3 was never written and stays inactive, whatever happens in channel 2.
    EXPECT_EQ(isChannelActive(b.data(), 3, kCh, kFrames), 0);
}

TEST(FakeStereoScan, ScaledCopyWithinTheTolerance) {
    std::vector<float> a(100), b(100);
    for (int i = 0; i < 100; ++i) {
        b[size_t(i)] = float(1000.0 * std::sin(0.3 * i));
        a[size_t(i)] = 0.5f * b[size_t(i)];
    }
    // a is exactly half of b, and the copy is accepted with the ratio taken either way.
    EXPECT_EQ(isScaledCopy(a.data(), 0, 1, b.data(), 0, 1, 100), 1);  // r < 1
    EXPECT_EQ(isScaledCopy(b.data(), 0, 1, a.data(), 0, 1, 100), 1);  // r > 1
    a[50] += 9.0f;                                                     // beyond the tolerance of 8
    EXPECT_EQ(isScaledCopy(a.data(), 0, 1, b.data(), 0, 1, 100), 0);
    // An all-zero reference gives no frame to compare against.
    std::vector<float> zeros(100, 0.0f);
    EXPECT_EQ(isScaledCopy(a.data(), 0, 1, zeros.data(), 0, 1, 100), 0) << "no frame to compare is no copy";
}

TEST(FakeStereoScan, NullRecordsAndDoubleClose) {
    int32_t flag = 7;
    EXPECT_EQ(scanReset(nullptr), -1);
    EXPECT_EQ(scanDecide(nullptr, &flag), -1);
    // Closing through a null handle pointer fails before anything was opened.
    FakeStereoScan* scan = nullptr;
    EXPECT_EQ(scanClose(&scan), -1);
    ASSERT_EQ(scanOpen(&scan), 0);
    EXPECT_EQ(scanClose(&scan), 0);
    // A successful close clears the caller's pointer, so the second close below sees null and
    // returns -1.
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(scanClose(&scan), -1);
}

struct DecideCase {
    const char* name;
    // Stereo blocks come first, then genuine ones make up the remainder of the ten.
    int stereoBlocks;  // of 10, blocks with only L and R active
    int32_t expected;
};

class ScanDecideTest : public ::testing::TestWithParam<DecideCase> {};

TEST_P(ScanDecideTest, NineOfTenBlocksMakeAStereoLikeDecision) {
    FakeStereoScan* scan = nullptr;
    ASSERT_EQ(scanOpen(&scan), 0);
    scanReset(scan);
    std::vector<float> stereo = block(), genuine = block();
    // In the stereo block only channels 0 and 1 carry tones; the other four stay zero.
    fillTone(stereo, 0, 3, 1000);
    fillTone(stereo, 1, 5, 1000);
    // In the genuine block every channel has its own frequency, so no channel is a scaled copy of
    // another.
    for (int ch = 0; ch < kCh; ++ch) fillTone(genuine, ch, 2 + ch, 1000);
    for (int k = 0; k < 10; ++k) {
        const auto& b = k < GetParam().stereoBlocks ? stereo : genuine;
        ASSERT_EQ(scanAnalyseBlock(scan, b.data(), kFrames * kCh, kCh), 0);
    }
    int32_t flag = -1;
    ASSERT_EQ(scanDecide(scan, &flag), 0);
    EXPECT_EQ(flag, GetParam().expected);
    // A decision clears all three counters, so the next scan starts from zero blocks.
    EXPECT_EQ(scan->blockCount, 0u);
    EXPECT_EQ(scan->samePairCount, 0u);
    EXPECT_EQ(scan->copyBlockCount, 0u);
    if (GetParam().stereoBlocks > 0) {
        // With nine stereo blocks the pair (0, 1) repeats 8 times, one short of the 9 that
        // AllStereo reaches, which is why only AllStereo decides 1.
        EXPECT_EQ(scan->lastPairFirst, 0);
        EXPECT_EQ(scan->lastPairSecond, 1) << "a decision keeps the last pair";
    }
    scanClose(&scan);
}

// The first L/R block differs from the initial pair (0, 0), so ten stereo blocks give 9 repeats.
INSTANTIATE_TEST_SUITE_P(Cases, ScanDecideTest,
                         ::testing::Values(DecideCase{"AllStereo", 10, 1}, DecideCase{"NineStereo", 9, 0},
                                           DecideCase{"Genuine", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FakeStereoScan, CopiesBetweenChannelsAreFound) {
    struct Case {
        const char* what;
        void (*make)(std::vector<float>&);
    } cases[] = {
        {"surrounds copy the fronts",
         [](std::vector<float>& b) {
             for (int i = 0; i < kFrames; ++i) {
                 b[size_t(i * kCh + 4)] = 0.7f * b[size_t(i * kCh + 0)];
                 b[size_t(i * kCh + 5)] = 1.4f * b[size_t(i * kCh + 1)];
             }
         }},
        {"centre is L+R",
         [](std::vector<float>& b) {
             for (int i = 0; i < kFrames; ++i) b[size_t(i * kCh + 2)] = 0.5f * (b[size_t(i * kCh)] + b[size_t(i * kCh + 1)]);
         }},
        {"centre is L-R",
         [](std::vector<float>& b) {
             for (int i = 0; i < kFrames; ++i) b[size_t(i * kCh + 2)] = 2.0f * (b[size_t(i * kCh)] - b[size_t(i * kCh + 1)]);
         }},
    };
    for (const Case& c : cases) {
        std::vector<float> b = block();
        // Distinct tones in every channel first, so the only link between channels is the one each
        // case injects.
        for (int ch = 0; ch < kCh; ++ch) fillTone(b, ch, 2 + ch, 1000);
        c.make(b);
        FakeStereoScan* scan = nullptr;
        ASSERT_EQ(scanOpen(&scan), 0);
        // No scanReset is called here, so the single block's counts are added to the state that
        // scanOpen leaves.
        scanAnalyseBlock(scan, b.data(), kFrames * kCh, kCh);
        EXPECT_EQ(scan->copyFlag, 1) << c.what;
        EXPECT_EQ(scan->copyBlockCount, 1u) << c.what;
        scanClose(&scan);
    }
}

TEST(FakeStereoScan, SharesOfNoExpectedDecisions) {
    // scanShare follows float division: 1 / 0 gives infinity and 0 / 0 gives NaN.
    EXPECT_TRUE(std::isinf(scanShare(1, 0)));
    EXPECT_TRUE(std::isnan(scanShare(0, 0)));
    EXPECT_FALSE(scanShare(0, 0) > 0.05f) << "not a number is greater than no threshold";
    EXPECT_FLOAT_EQ(scanShare(1, 10), 0.1f);
    EXPECT_FLOAT_EQ(scanShare(0, 10), 0.0f);
}

}  // namespace

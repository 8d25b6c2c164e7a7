// Block-type decisions: attack detection with one granule of look-ahead, the window sequence and
// the agreement of two channels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_switch.h"
#include "filterbank.h"
#include "signals.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

// Block types given to granules 0.. when the signal's granules arrive one after the other as
// look-ahead (the type decided with granule g + 1 as look-ahead belongs to granule g).
std::vector<int> decideAll(const std::vector<float>& x) {
    BlockSwitchState s;
    blockSwitchReset(s);
    std::vector<int> types;
    for (size_t g = 0; g + 576 <= x.size(); g += 576) {
        blockSwitchDecide(s, &x[g], 1);
        if (g > 0) types.push_back(s.blockType);
    }
    return types;
}

std::vector<float> quietNoise(int granules, uint64_t seed) {
    vtest::Rng rng(seed);
    std::vector<float> x(576 * granules);
    for (auto& v : x) v = float(rng.gaussian() * 30.0);
    return x;
}

TEST(BlockSwitch, SilenceAndSteadyTonesNeverSwitch) {
    std::vector<float> silence(576 * 10, 0.0f), tone(576 * 10);
    for (size_t n = 0; n < tone.size(); ++n) tone[n] = float(30000.0 * std::sin(2 * M_PI * 5000.0 * n / 44100.0));
    for (int t : decideAll(silence)) EXPECT_EQ(t, 0);
    // The tone's onset from silence is an attack; once it runs, nothing switches.
    const auto types = decideAll(tone);
    for (size_t g = 3; g < types.size(); ++g) EXPECT_EQ(types[g], 0) << "granule " << g;
}

TEST(BlockSwitch, OneClickGivesStartShortStop) {
    auto x = quietNoise(8, 1);
    // Sub-block 1 of granule 3, loud broadband burst.
    for (int n = 0; n < 40; ++n) x[576 * 3 + 192 + 20 + n] += (n & 1) ? 20000.0f : -20000.0f;
    const auto types = decideAll(x);
    const std::vector<int> expect = {0, 0, 1, 2, 3, 0, 0};
    EXPECT_EQ(types, expect);
}

// A click 40 dB below full scale over a quiet background switches like a loud one; the
// background alone never does.
TEST(BlockSwitch, SoftClicksSwitchButQuietNoiseDoesNot) {
    auto x = quietNoise(8, 4);
    for (int t : decideAll(x)) EXPECT_EQ(t, 0);
    for (int n = 0; n < 40; ++n) x[576 * 3 + 192 + 20 + n] += (n & 1) ? 300.0f : -300.0f;
    const std::vector<int> expect = {0, 0, 1, 2, 3, 0, 0};
    EXPECT_EQ(decideAll(x), expect);
}

// A note that starts at about -60 dBFS after room tone 20 dB quieter switches at the first
// granule that holds it (a floor of 50 RMS kept it in long blocks); noise of the same level that
// runs on does not switch once it runs.
TEST(BlockSwitch, SoftNotesAfterRoomToneSwitchOnTime) {
    vtest::Rng rng(5);
    std::vector<float> x(576 * 8), steady(576 * 8);
    for (size_t n = 0; n < x.size(); ++n) {
        const double g = rng.gaussian();
        x[n] = float(g * (n < 576 * 3 + 200 ? 3.0 : 35.0));
        steady[n] = float(g * 35.0);
    }
    const std::vector<int> expect = {0, 0, 1, 2, 3, 0, 0};
    EXPECT_EQ(decideAll(x), expect);
    const auto types = decideAll(steady);
    for (size_t g = 3; g < types.size(); ++g) EXPECT_EQ(types[g], 0) << "granule " << g;
}

// Where in the look-ahead an onset lies decides how many short granules hold it. An onset in the
// last 192 samples of the look-ahead falls on the rising slope of the stop window that would
// follow a single short granule, and that window's long transform would spread the onset's noise
// back over the quiet before it: a second short granule takes its place. The same onset after
// digital silence (a stream that opens on sound) switches alike, with no history to measure.
TEST(BlockSwitch, OnsetInTheLookAheadsLastPartKeepsTwoShortGranules) {
    struct Case {
        const char* what;
        int start;  // first sample of the onset
        bool silentBefore;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {"onset in the first part", 576 * 3 + 20, false, {0, 0, 1, 2, 3, 0, 0}},
        {"onset in the middle part", 576 * 3 + 192 + 20, false, {0, 0, 1, 2, 3, 0, 0}},
        {"onset in the last part", 576 * 3 + 384 + 20, false, {0, 0, 1, 2, 2, 3, 0}},
        {"onset in the last part after silence", 576 * 3 + 384 + 20, true, {0, 0, 1, 2, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        auto x = quietNoise(8, 6);
        vtest::Rng rng(7);
        for (size_t n = 0; n < x.size(); ++n) {
            if (c.silentBefore && int(n) < c.start) x[n] = 0.0f;
            // Sound that goes on after its onset, as music does: no decay to test.
            if (int(n) >= c.start) x[n] += float(rng.gaussian() * 3000.0);
        }
        EXPECT_EQ(decideAll(x), c.expect) << c.what;
    }
}

TEST(BlockSwitch, AttacksOneGranuleApartStayShort) {
    auto x = quietNoise(9, 2);
    for (int g : {3, 4})
        for (int n = 0; n < 40; ++n) x[576 * g + 192 + 20 + n] += (n & 1) ? 20000.0f : -20000.0f;
    const auto types = decideAll(x);
    const std::vector<int> expect = {0, 0, 1, 2, 2, 3, 0, 0};
    EXPECT_EQ(types, expect);
}

TEST(BlockSwitch, AttackAtAGranuleStartIsMeasuredAgainstThePreviousGranule) {
    auto x = quietNoise(8, 3);
    for (int n = 0; n < 60; ++n) x[576 * 4 + n] += (n & 1) ? 20000.0f : -20000.0f;
    const auto types = decideAll(x);
    EXPECT_EQ(types[3], 1);
    EXPECT_EQ(types[4], 2);
}

bool legal(int prev, int cur) {
    const bool prevOpensShort = prev == kBlockStart || prev == kBlockShort;
    const bool curClosesShort = cur == kBlockShort || cur == kBlockStop;
    return prevOpensShort == curClosesShort;
}

// Random attack patterns in two channels: with agreement both channels share every type and the
// sequence stays legal; without it each channel's own sequence is legal.
TEST(BlockSwitch, SequencesStayLegalForAnyAttackPattern) {
    vtest::Rng rng(4);
    for (bool agree : {true, false}) {
        for (int run = 0; run < 200; ++run) {
            BlockSwitchState s[2];
            blockSwitchReset(s[0]);
            blockSwitchReset(s[1]);
            int prev[2] = {0, 0};
            std::vector<float> quiet(576, 0.0f), loud(576, 0.0f);
            for (int n = 0; n < 40; ++n) loud[192 + n] = (n & 1) ? 20000.0f : -20000.0f;
            for (int g = 0; g < 40; ++g) {
                for (int ch = 0; ch < 2; ++ch) blockSwitchDecide(s[ch], rng.uniform() < 0.3 ? loud.data() : quiet.data(), 1);
                blockSwitchAgree(s, 2, agree);
                if (agree) {
                    ASSERT_EQ(s[0].blockType, s[1].blockType);
                }
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_TRUE(legal(prev[ch], s[ch].blockType)) << "run " << run << " granule " << g << ": " << prev[ch] << " -> " << s[ch].blockType;
                    prev[ch] = s[ch].blockType;
                }
            }
        }
    }
}

TEST(BlockSwitch, AgreementFollowsTheTableAndDualChannelKeepsItsOwn) {
    const int table[4][4] = {{0, 1, 2, 3}, {1, 1, 2, 2}, {2, 2, 2, 2}, {3, 2, 2, 3}};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            BlockSwitchState s[2] = {};
            s[0].blockType = a;
            s[1].blockType = b;
            blockSwitchAgree(s, 2, true);
            EXPECT_EQ(s[0].blockType, table[a][b]);
            EXPECT_EQ(s[1].blockType, table[a][b]);
            s[0].blockType = a;
            s[1].blockType = b;
            blockSwitchAgree(s, 2, false);
            EXPECT_EQ(s[0].blockType, a);
            EXPECT_EQ(s[1].blockType, b);
        }
}

}  // namespace

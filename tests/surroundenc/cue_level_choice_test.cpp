// The writer's choice of level cues for one band, against the decoder's reconstruction: channel
// levels rebuilt from the cues and the total power, faded by the channels' activity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "cue_level_choice.h"

namespace {

using velmora::BandLevelChoice;
using velmora::chooseBandLevels;

constexpr int kR = 0, kC = 1, kLfe = 2, kLs = 3, kRs = 4;  // pairs against L
constexpr float kAllActive[6] = {1, 1, 1, 1, 1, 1};

double power(double db) { return db <= -300.0 ? 0.0 : std::pow(10.0, db / 10.0); }

struct Case {
    const char* name;
    double levelsDb[6];  // L R C LFE Ls Rs; -400 = silent
    bool withLfe;
    int step;
    int expected[5];  // -1: not checked
};

const Case kCases[] = {
    // L the loudest: the differences fit the range and come out exact.
    {"L loudest", {0, -6, -12, -400, -3, -21}, false, 3, {6, 4, -1, 7, 1}},
    {"L loudest, coarse grid", {0, -6, -12, -400, -18, -24}, false, 6, {3, 2, -1, 1, 0}},
    // A channel alone: +24 dB, the silent ones as low as the range goes.
    {"C alone", {-400, -400, 0, -400, -400, -400}, false, 3, {0, 16, 0, 0, 0}},
    // The LFE takes part in its own band only.
    {"LFE band", {0, -400, -400, -9, -400, -400}, true, 3, {0, 0, 5, 0, 0}},
    {"above the LFE band", {0, -400, -400, -9, -400, -400}, false, 3, {0, 0, 0, 0, 0}},
    // Silence: every level 0 dB.
    {"silence", {-400, -400, -400, -400, -400, -400}, true, 3, {8, 8, 8, 8, 8}},
};

TEST(CueLevelChoice, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        double p[6];
        for (int i = 0; i < 6; ++i) p[i] = power(c.levelsDb[i]);
        uint8_t idx[5];
        chooseBandLevels(p, c.withLfe, kAllActive, c.step, BandLevelChoice{}, idx);
        for (int q = 0; q < 5; ++q) {
            if (c.expected[q] >= 0) {
                EXPECT_EQ(idx[q], c.expected[q]) << "pair " << q;
            }
        }
    }
}

// L far below a loud C, with Ls audible between them: neither the channels' levels nor their
// differences against L fit the range together. The choice splits the error: Ls lands between
// its true level 20 dB below C and the level of its difference against L (L is decoded 24 dB
// below C, Ls should be 30 dB above L), nearer the difference, which weighs more; holding L
// 27 dB below C instead would send Ls 17 dB below C. C stays at the top of the range.
TEST(CueLevelChoice, FarQuieterLeftSplitsTheError) {
    const double p[6] = {power(-50), 0.0, power(0), 0.0, power(-20), 0.0};
    uint8_t idx[5];
    chooseBandLevels(p, false, kAllActive, 3, BandLevelChoice{}, idx);
    EXPECT_EQ(idx[kC], 16);
    const int lsBelowC = 3 * (int(idx[kC]) - int(idx[kLs]));
    EXPECT_GE(lsBelowC, 3);
    EXPECT_LE(lsBelowC, 12);
    EXPECT_EQ(idx[kR], 0);
    EXPECT_EQ(idx[kRs], 0);
    EXPECT_EQ(idx[kLfe], 0);
}

// With L faded out by its activity flag the decoder has no L to compare with: only the levels
// count, and a channel 12 dB below the loudest is sent 12 dB below it.
TEST(CueLevelChoice, FadedLeftLeavesTheLevelsAlone) {
    const double p[6] = {0.0, power(-12), 0.0, 0.0, power(0), 0.0};
    const float activity[6] = {0, 1, 1, 1, 1, 1};
    uint8_t idx[5];
    chooseBandLevels(p, false, activity, 3, BandLevelChoice{}, idx);
    EXPECT_EQ(3 * (int(idx[kLs]) - int(idx[kR])), 12);
}

// Channels below the floor of hearing are not heard: their errors do not count. In the conflict
// above every choice costs something; with the floor above every channel nothing does.
TEST(CueLevelChoice, NothingBelowTheFloorCounts) {
    const double p[6] = {power(-30), 0.0, power(0), 0.0, power(-20), 0.0};
    uint8_t idx[5];
    EXPECT_GT(chooseBandLevels(p, false, kAllActive, 3, BandLevelChoice{}, idx, nullptr, 0.0), 1.0);
    EXPECT_EQ(chooseBandLevels(p, false, kAllActive, 3, BandLevelChoice{}, idx, nullptr, power(1)), 0.0);
}

// What a crowded packet weighs before it sends a level at 0 dB to save its refinement bit: the
// error of the chosen levels is the choice's own, and sending a level at 0 dB costs next to
// nothing for R 1.6 dB below L (sent 3 dB below) and much for C 12 dB below it, each the growth of
// the error with that level alone moved.
TEST(CueLevelChoice, CostOfALevelSentAtZeroDecibels) {
    const double p[6] = {power(0), power(-1.6), power(-12), 0.0, power(-4.4), power(-21)};
    uint8_t idx[5];
    const double chosen = chooseBandLevels(p, false, kAllActive, 3, BandLevelChoice{}, idx);
    ASSERT_EQ(idx[kR], 7);
    double centred[5];
    EXPECT_DOUBLE_EQ(velmora::bandLevelCost(p, false, kAllActive, 3, BandLevelChoice{}, idx, nullptr, 0.0, centred),
                     chosen);
    EXPECT_LT(centred[kR], 1.0);
    EXPECT_GT(centred[kC], 50.0);
    EXPECT_EQ(centred[kLfe], 0.0);  // no LFE above its band
    for (int q : {kR, kC, kLs, kRs}) {
        uint8_t moved[5];
        std::copy(idx, idx + 5, moved);
        moved[q] = 8;
        EXPECT_NEAR(velmora::bandLevelCost(p, false, kAllActive, 3, BandLevelChoice{}, moved) - chosen, centred[q], 1e-9)
            << "pair " << q;
    }
}

// Random bands for the searches below: levels over 60 dB (some channels silent, some far below
// the loudest), activities playing, fading or faded, floors that leave some channels uncounted.
struct RandomBands {
    std::mt19937 rng{20261213};
    double db(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    void fill(double (*powers)[6], int bands, float* activity, double* floors) {
        for (int b = 0; b < bands; ++b) {
            for (int c = 0; c < 6; ++c) powers[b][c] = rng() % 8 == 0 ? 0.0 : power(db(-60, 0));
            if (b > 0) powers[b][3] = 0.0;
            floors[b] = rng() % 3 == 0 ? power(db(-50, -20)) : 0.0;
        }
        constexpr float kActivity[] = {1.0f, 1.0f, 0.5f, 0.02f, 0.0f};
        for (int c = 0; c < 6; ++c) activity[c] = kActivity[rng() % 5];
    }
};

// Where the build weighs the candidates two at a time, it must choose what the one-at-a-time
// search chooses, with the same error to the last bit (the streams rest on it).
TEST(CueLevelChoice, PairedSearchChoosesWhatTheSingleSearchChooses) {
    RandomBands random;
    BandLevelChoice single;
    single.pairedSearch = false;
    for (int trial = 0; trial < 4000; ++trial) {
        double p[1][6], floor[1];
        float activity[6];
        random.fill(p, 1, activity, floor);
        double shift[6];
        for (double& s : shift) s = random.db(-6, 6);
        const int step = trial % 2 ? 6 : 3;
        const bool lfe = trial % 3 == 0;
        const double* shiftDb = trial % 4 == 0 ? shift : nullptr;
        uint8_t a[5], b[5];
        const double ja = chooseBandLevels(p[0], lfe, activity, step, BandLevelChoice{}, a, shiftDb, floor[0]);
        const double jb = chooseBandLevels(p[0], lfe, activity, step, single, b, shiftDb, floor[0]);
        ASSERT_EQ(std::memcmp(&ja, &jb, sizeof ja), 0) << "trial " << trial;
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "trial " << trial;
    }
}

// A fade-out trial changes one channel's activity: the bands it reuses from the choice before
// must be exactly the ones a full choice would give, for every channel tried.
TEST(CueLevelChoice, FadeTrialReusesOnlyBandsWhereTheChannelTakesNoPart) {
    RandomBands random;
    for (int trial = 0; trial < 300; ++trial) {
        velmora::FrameLevelInputs in;
        float activity[6];
        random.fill(in.power, velmora::kCueBands, activity, in.audibleFloor);
        velmora::FrameLevelFacts facts;
        velmora::frameLevelFacts(in, facts);
        velmora::FrameFineChoice base, reused, full;
        velmora::chooseFrameFineLevels(in, activity, BandLevelChoice{}, facts, base);
        const int changed = trial % 6;
        float changedActivity[6];
        std::copy(activity, activity + 6, changedActivity);
        changedActivity[changed] = activity[changed] == 1.0f ? 0.5f : 1.0f;
        const double j = velmora::chooseFrameFineLevels(in, changedActivity, BandLevelChoice{}, facts, reused, &base, changed);
        velmora::chooseFrameFineLevels(in, changedActivity, BandLevelChoice{}, facts, full);
        uint8_t fine[5][velmora::kCueBands];
        EXPECT_EQ(j, velmora::chooseFrameLevels(in, changedActivity, BandLevelChoice{}, fine, nullptr));
        ASSERT_EQ(std::memcmp(fine, reused.fine, sizeof fine), 0) << "trial " << trial;
        ASSERT_EQ(std::memcmp(full.cost, reused.cost, sizeof full.cost), 0) << "trial " << trial;
    }
}

// The LFE carries the lowest band only, with no power above it. Judged over every band it always
// lay below the others and was tried faded out in every frame: its flag went off and on from one
// frame to the next (a 4 dB flutter of the decoded sub-bass). It may fade only when it lies more
// than 24 dB below the loudest channel in its own band; any other channel in half the bands, or
// in a quarter of them once its fade has begun.
TEST(CueLevelChoice, OnlyAChannelFarBelowTheOthersMayFadeOut) {
    const struct {
        const char* name;
        int channel;
        double lowestBandDb;   // the channel in band 0, against the loudest at 0 dB
        double otherBandsDb;   // the channel in the bands above, -400 for silent
        int quietBands;        // how many of the bands above hold it at otherBandsDb, the rest at 0 dB
        bool fading;           // its flag was off last frame
        bool expected;
    } kFade[] = {
        {"LFE close to the loudest in its band", 3, -6, -400, 19, false, false},
        {"LFE far below in its band", 3, -30, -400, 19, false, true},
        {"Ls far below in half the bands", 4, -30, -30, 9, false, true},
        {"Ls far below in fewer than half", 4, -30, -30, 8, false, false},
        {"Ls close to the loudest", 4, -6, -6, 19, false, false},
        // A fade under way goes on with the channel far below in a quarter of the bands.
        {"Ls fading, far below in a quarter", 4, -30, -30, 4, true, true},
        {"Ls fading, far below in fewer", 4, -30, -30, 3, true, false},
        {"LFE fading, close in its band", 3, -6, -400, 19, true, false},
    };
    for (const auto& f : kFade) {
        SCOPED_TRACE(f.name);
        velmora::FrameLevelInputs in;
        for (int b = 0; b < velmora::kCueBands; ++b) {
            for (int c : {0, 1, 2, 4, 5}) in.power[b][c] = power(0);
            if (f.channel != 3 || b == 0)
                in.power[b][f.channel] = power(b == 0 ? f.lowestBandDb : b <= f.quietBands ? f.otherBandsDb : 0.0);
        }
        EXPECT_EQ(velmora::mayFadeOut(in, f.channel, f.fading), f.expected);
    }
}

}  // namespace

/*
 * Checks the cue coding building blocks against their own rules rather than fixed outputs: signed
 * pairs folded into table indexes plus sign bits, multi-level values packed into fixed-width
 * groups, code books that are prefix-free and fill their code space, fine levels split into a
 * coarse level and one bit, and set plans whose prices match what the writer emits. Most checks
 * sweep every input in a small range, and the plan test draws pseudo-random sets from a fixed
 * seed, so each run sees the same cases. bitsOf turns a code into text so that prefix tests and
 * expected words can be compared as strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <tuple>

#include "cue_codebooks.h"
#include "cue_coding.h"
#include "cue_grouping.h"
#include "cue_types.h"

using namespace velmora;

namespace {
// Emits the low `length` bits of `bits`, most significant first, so bits 6 with length 3 gives
// "110"; higher bits are ignored.
std::string bitsOf(const CueCode& c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) ? '1' : '0';
    return s;
}
}  // namespace

// For each lav from 1 to 8 this folds all (2 lav + 1)^2 pairs, which is 289 pairs at lav 8; a and
// b must land in [0, lav], and no two pairs may give the same fold, so folding loses nothing.
TEST(CueFoldingTest, EveryPairFoldsIntoTheTableAndNoTwoPairsCollide) {
    for (int lav = 1; lav <= 8; ++lav) {
        // The key holds the sign count and sign bits as well as a and b, because pairs that differ
        // only in sign share a and b.
        std::set<std::tuple<int, int, int, uint32_t>> seen;
        for (int x = -lav; x <= lav; ++x)
            for (int y = -lav; y <= lav; ++y) {
                const FoldedPair f = foldPair(x, y, lav);
                ASSERT_GE(f.a, 0);
                ASSERT_LE(f.a, lav);
                ASSERT_GE(f.b, 0);
                ASSERT_LE(f.b, lav);
                ASSERT_TRUE(seen.insert({f.a, f.b, f.signCount, f.signBits}).second) << lav << " " << x << "," << y;
            }
    }
    // (-1, 1): s = 0 gives no sign bit, t = -2 gives sign bit 1, a = 0, b = 1.
    const FoldedPair f = foldPair(-1, 1, 2);
    EXPECT_EQ(f.a, 0);
    EXPECT_EQ(f.b, 1);
    EXPECT_EQ(f.signCount, 1);
    EXPECT_EQ(f.signBits, 1u);
    // (0, 0) has no sign bits.
    EXPECT_EQ(foldPair(0, 0, 4).signCount, 0);
}

// Each row gives a value count, a level count and the expected total bits; sums such as 8 + 4
// split a price into full-group bits and the bits of a shorter final group.
TEST(CueGroupingTest, GroupSizesAndBitCounts) {
    struct Case {
        int count, m, bits;
    } cases[] = {
        {40, 9, 128},  // a level set in PCM: 8 groups of 5 nine-level values in 16 bits
        {2, 9, 7},     // the LFE set
        {40, 8, 120},  // coherence: 3 bits each
        {7, 3, 8 + 4}, {4, 5, 7 + 3}, {3, 11, 7 + 4}, {5, 13, 15 + 4}, {6, 17, 21 + 5}, {3, 7, 9}, {3, 15, 12},
    };
    for (const auto& c : cases) EXPECT_EQ(groupedBits(c.count, c.m), c.bits) << c.count << " of " << c.m;
    // Every full group fits its bit count.
    for (int m : {3, 5, 9, 11, 13, 17}) {
        const GroupShape g = groupShape(m);
        double largest = 1.0;
        for (int k = 1; k <= g.size; ++k) {
            largest *= m;
            EXPECT_LE(largest, double(1u << g.bits[k - 1])) << m << " group " << k;
        }
    }
}

// Walks all 16 books (two families, two variants, two pairings, four lav indexes); a book holds
// (lav + 1)^2 entries because a folded a and b each run from 0 to lav.
TEST(CueCodebookTest, ShapesPrefixFreeAndWithinFifteenBits) {
    for (int family = 0; family < 2; ++family)
        for (int variant = 0; variant < 2; ++variant)
            for (int pairing = 0; pairing < 2; ++pairing)
                for (int li = 0; li < 4; ++li) {
                    const CueCodebook& book = cueCodebook(family, variant, pairing, li);
                    const int lav = cueLavOfIndex(family, li);
                    ASSERT_EQ(book.lav, lav);
                    std::set<std::string> words;
                    const int n = (lav + 1) * (lav + 1);
                    for (int i = 0; i < n; ++i) {
                        const CueCode& c = book.entries[i];
                        ASSERT_GE(c.length, 1) << family << variant << pairing << li << " entry " << i;
                        ASSERT_LE(c.length, kCueMaxCodeLength);
                        ASSERT_LT(c.bits, 1u << c.length);
                        words.insert(bitsOf(c));
                    }
                    // The escape goes into the same set, so when its word equals an entry's word
                    // it is counted once in the Kraft sum.
                    if (book.escape.length) words.insert(bitsOf(book.escape));
                    // Distinct words (escapes share one) must not be prefixes of each other.
                    double kraft = 0.0;
                    for (auto it = words.begin(); it != words.end(); ++it) {
                        kraft += std::ldexp(1.0, -int(it->size()));
                        auto next = std::next(it);
                        if (next != words.end()) {
                            ASSERT_NE(next->rfind(*it, 0), 0u) << *it << " prefixes " << *next;
                        }
                    }
                    EXPECT_LE(kraft, 1.0 + 1e-12);
                    // Every word is an entry or the escape: no code space is wasted on nothing.
                    EXPECT_NEAR(kraft, 1.0, 1e-12) << family << variant << pairing << li;
                }
}

// Both lav-one books have Kraft sum 1/2 + 1/8 + 1/8 + 1/4 = 1. The frequency-paired book has no
// escape, while the time-paired book reuses entry 1's word "111" as its escape, so cueIsEscape
// must recognise that entry.
TEST(CueCodebookTest, OddFamilyLavOneBooksAreTheFixedOnes) {
    const CueCodebook& freq = cueCodebook(kCueOddFamily, kCueFreqDiff, kCueFreqPairs, 0);
    const char* freqWords[] = {"0", "110", "111", "10"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(freq.entries[i]), freqWords[i]);
    EXPECT_EQ(freq.escape.length, 0);
    const CueCodebook& time = cueCodebook(kCueOddFamily, kCueFreqDiff, kCueTimePairs, 0);
    const char* timeWords[] = {"0", "111", "110", "10"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(time.entries[i]), timeWords[i]);
    EXPECT_EQ(bitsOf(time.escape), "111");
    EXPECT_TRUE(cueIsEscape(time, time.entries[1]));
}

// Every fine level must split into a coarse level within range and a bit that rebuild it exactly.
// In the samples, fine 7 and 9 both carry bit 1 but go to coarse 3 and 5, on either side of fine
// 8's coarse 4.
TEST(CueQuantiserTest, RefinementSplitRoundTrips) {
    for (int fine = 0; fine < kFineLevels; ++fine) {
        const int coarse = splitCoarse(fine);
        ASSERT_GE(coarse, 0);
        ASSERT_LT(coarse, kCoarseLevels);
        EXPECT_EQ(joinFine(coarse, splitBit(fine)), fine) << fine;
    }
    EXPECT_EQ(splitCoarse(8), 4);
    EXPECT_EQ(splitCoarse(9), 5);
    EXPECT_EQ(splitBit(9), 1);
    EXPECT_EQ(splitCoarse(10), 5);
    EXPECT_EQ(splitBit(10), 0);
    EXPECT_EQ(splitCoarse(7), 3);
    EXPECT_EQ(splitBit(7), 1);
}

// The writer prices every form of a set before it writes one: the price of each plan must be what
// writing it costs, and planning both selector forms at once must choose as planning each alone.
TEST(CueSetPlanTest, PlansCostWhatTheyWriteUnderBothSelectorForms) {
    // A linear congruential generator with a fixed seed makes the rounds the same on every run;
    // next(m) takes bits above the lowest eight, modulo m.
    uint32_t seed = 12345;
    auto next = [&seed](int m) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(m));
    };
    struct Case {
        int n, levels, offset, family, spread;
    };
    // spread sets how far values drift from their neighbours: with spread 1, next(1) - 0 is always
    // 0 and every set is flat, while spread 9 gives offsets from -4 to 4. Sets of 7 and 1 bands
    // check short sets.
    const Case cases[] = {
        {kCueBands, kCoarseLevels, kCoarseCentre, kCueEvenFamily, 1},
        {kCueBands, kCoarseLevels, kCoarseCentre, kCueEvenFamily, 9},
        {7, kCoarseLevels, kCoarseCentre, kCueEvenFamily, 3},
        {1, kCoarseLevels, kCoarseCentre, kCueEvenFamily, 9},
        {kCueBands, kIccLevels, kIccTop, kCueOddFamily, 2},
        {kCueBands, kIccLevels, kIccTop, kCueOddFamily, 8},
    };
    for (const Case& c : cases)
        for (int round = 0; round < 40; ++round)
            for (const bool independent : {true, false}) {
                uint8_t v0[kCueBands], v1[kCueBands], previous[kCueBands];
                const int base = next(c.levels);
                for (int b = 0; b < c.n; ++b) {
                    // Clamps to [0, levels - 1] so drifting never leaves the level range.
                    auto near = [&](int v) { return uint8_t(std::clamp(v + next(c.spread) - c.spread / 2, 0, c.levels - 1)); };
                    v0[b] = near(base);
                    // v1 and previous both derive from v0, so differences across time stay as
                    // small as those across bands.
                    v1[b] = near(v0[b]);
                    previous[b] = near(v0[b]);
                }
                const CueSetInput set{v0, v1, previous, c.n, c.levels, c.offset, c.family};
                CueSetPlan forms[2];
                // Prices the short-selector and long-selector forms together; each must match
                // planning that form alone, field by field.
                planCueSetForms(set, independent, forms[0], forms[1]);
                for (int shortSelector = 0; shortSelector < 2; ++shortSelector) {
                    const CueSetPlan alone = planCueSet(set, shortSelector == 1, independent);
                    const CueSetPlan& both = forms[shortSelector];
                    ASSERT_EQ(both.pcm, alone.pcm);
                    ASSERT_EQ(both.dt0, alone.dt0);
                    ASSERT_EQ(both.dt1, alone.dt1);
                    ASSERT_EQ(both.bits, alone.bits);
                    BitWriter w;
                    // Writing a plan must move the writer forward by exactly the bits the plan
                    // priced.
                    writeCueSet(w, set, both, shortSelector == 1, independent);
                    ASSERT_EQ(w.bitCount(), both.bits) << "n " << c.n << " round " << round;
                }
            }
}

// The coding loop: scalefactors that always fit, granules that never take more bits than their
// caps and the frame offer, silence when nothing fits, and the reservoir factor's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "bit_count.h"
#include "coding_loop.h"
#include "filterbank.h"
#include "pipeline_helpers.h"
#include "noise_allocation.h"
#include "quantizer.h"
#include "record_helpers.h"
#include "sfb_tables.h"
#include "signals.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

TEST(CodingScalefactors, AlwaysFitAScalefacCompressEntry) {
    vtest::Rng rng(17);
    for (int run = 0; run < 500; ++run) {
        const int blockType = run % 4;
        const bool isShort = blockType == kBlockShort;
        const int coded = isShort ? 13 : 22;
        int32_t steps[kMaxBands];
        for (int i = 0; i < kMaxBands; ++i) {
            // Steps spread over up to 200 quarter steps, some bands without any.
            steps[i] = rng.uniform() < 0.1 ? kNoEstimate : int32_t(rng.uniform() * (20 + run % 200)) - 60;
        }
        auto g = std::make_unique<GranuleChannelCoding>();
        ASSERT_TRUE(chooseScalefactors(steps, blockType, coded, *g));
        const int unit = 2 << g->scalefacScale;
        for (int b = 0; b < coded; ++b)
            for (int w = 0; w < (isShort ? 3 : 1); ++w) {
                const int i = isShort ? b * 3 + w : b;
                const int limit = isShort ? (b < 6 ? 15 : b < 12 ? 7 : 0) : (b < 11 ? 15 : b < 21 ? 7 : 0);
                const int32_t sf = g->scalefac[i];
                if (limit == 0 || steps[i] == kNoEstimate) {
                    EXPECT_EQ(sf, kNoScalefactor);
                    continue;
                }
                ASSERT_GE(sf, 0);
                ASSERT_LE(sf, limit) << "run " << run << " band " << b;
                // Never coarser than the band asked for.
                const int32_t subblock = isShort ? 8 * g->subblockGain[w] : 0;
                EXPECT_LE(g->globalGain - unit * sf - subblock, steps[i]) << "run " << run << " band " << b;
            }
        g->codedLines = isShort ? 576 : 576;
        std::fill(std::begin(g->quant), std::end(g->quant), 0);
        EXPECT_GE(countGranuleBits(*g, 0, 0), 0) << "run " << run;
    }
}

// The quiet window before an attack asks for steps far finer than the loud windows' (40 quarter
// steps, beyond the 30 that scalefactors reach at scale 0 and the 28 of bands 6-11 at scale 1).
// Its subblock gain brings them within reach, so that the loud windows keep the steps they asked
// for instead of the whole granule coming down to the quiet window's.
TEST(CodingScalefactors, SubblockGainReachesTheQuietWindowBeforeAnAttack) {
    struct Case {
        int32_t quiet, loud, subblock;
    };
    const Case cases[] = {{-40, 0, 5}, {-17, 3, 3}, {-80, 10, 7}, {0, 0, 0}};
    for (const Case& c : cases) {
        int32_t steps[kMaxBands];
        for (int b = 0; b < 13; ++b)
            for (int w = 0; w < 3; ++w) steps[b * 3 + w] = w == 0 ? c.quiet - (b % 3) : c.loud - (b % 2);
        auto g = std::make_unique<GranuleChannelCoding>();
        ASSERT_TRUE(chooseScalefactors(steps, kBlockShort, 13, *g));
        EXPECT_EQ(g->subblockGain[0], c.subblock) << c.quiet;
        EXPECT_EQ(g->subblockGain[1], 0);
        EXPECT_EQ(g->subblockGain[2], 0);
        const int unit = 2 << g->scalefacScale;
        const bool reachable = c.loud - c.quiet + 2 <= 8 * 7 + 2 * 15;
        if (reachable) {
            EXPECT_EQ(g->globalGain, c.loud) << c.quiet;
        }
        for (int b = 0; b < 13; ++b)
            for (int w = 0; w < 3; ++w) {
                const int i = b * 3 + w;
                const int32_t sf = g->scalefac[i] == kNoScalefactor ? 0 : g->scalefac[i];
                const int32_t step = g->globalGain - unit * sf - 8 * g->subblockGain[w];
                EXPECT_LE(step, steps[i]) << c.quiet << " band " << b << " window " << w;
                // Loud bands within reach get the step they asked for (to the scalefactor's unit).
                if (reachable && w > 0 && b < 12) {
                    EXPECT_GT(step, steps[i] - unit) << c.quiet << " band " << b;
                }
            }
    }
}

// A granule record of two channels of noise through the filter bank and the psychoacoustic model.
std::unique_ptr<GranuleRecord> noiseRecord(double level, uint64_t seed, bool sameChannels = false,
                                           int blockType = kBlockNormal) {
    std::vector<float> noise[2];
    for (int ch = 0; ch < 2; ++ch) {
        vtest::Rng rng(sameChannels ? seed : seed + uint64_t(ch));
        noise[ch].resize(kPsyLookback + 3 * 576 + 144);
        for (float& x : noise[ch]) x = float(rng.gaussian() * level / 24.0);  // lines of about `level`
    }
    return mp3test::modelRecord([&](int ch, int n) { return noise[ch][size_t(n)]; }, 44100, blockType);
}

struct BudgetCase {
    int32_t average, level;
};

TEST(CodingLoop, NeverSpendsMoreThanTheFrameOffers) {
    const BudgetCase cases[] = {{2363, 0}, {2363, 2672}, {1181, 17}, {301, 0}, {2360, 56}, {4000, 3000}};
    for (const auto& c : cases) {
        for (double level : {30.0, 3000.0, 30000.0}) {
            auto r = noiseRecord(level, 5);
            ChannelElementState s;
            channelElementOpen(s, 5760.0f, 96000, 2.0f);
            GranuleBudget budget{c.average, c.level, 2672, 0};
            auto coding = std::make_unique<GranuleChannelCoding[]>(2);
            const GranuleCodingResult res = codeGranule(s, *r, 2, budget, 0, 0, coding.get());
            EXPECT_LE(res.bits[0] + res.bits[1], c.average + c.level) << c.average << "/" << c.level << " level " << level;
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_LE(res.bits[ch], 4092);
                EXPECT_EQ(countGranuleBits(coding[ch], 0, 0), res.bits[ch]) << "the record codes as counted";
            }
        }
    }
}

// Two equal channels share an odd number of bits: rounding both halves up must not give the
// granule one bit more than there is.
TEST(CodingLoop, EqualChannelsShareOddBudgetsWithoutOverrun) {
    for (int32_t available = 1001; available < 2600; available += 14) {
        auto r = noiseRecord(20000.0, 8, true);
        ChannelElementState s;
        channelElementOpen(s, 5760.0f, 96000, 2.0f);
        GranuleBudget budget{available - 50, 50, 2672, 0};
        auto coding = std::make_unique<GranuleChannelCoding[]>(2);
        const GranuleCodingResult res = codeGranule(s, *r, 2, budget, 0, 0, coding.get());
        ASSERT_LE(res.caps[0] + res.caps[1], available);
        ASSERT_LE(res.bits[0] + res.bits[1], available);
    }
}

TEST(CodingLoop, ChannelsThatCannotFitAreCodedAsSilence) {
    auto r = noiseRecord(3000.0, 6);
    ChannelElementState s;
    channelElementOpen(s, 5760.0f, 96000, 2.0f);
    GranuleBudget budget{0, 0, 2672, 0};
    auto coding = std::make_unique<GranuleChannelCoding[]>(2);
    const GranuleCodingResult res = codeGranule(s, *r, 2, budget, 0, 0, coding.get());
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(res.bits[ch], 0);
        for (int k = 0; k < 576; ++k) ASSERT_EQ(coding[ch].quant[k], 0);
        for (int i = 0; i < 39; ++i) EXPECT_EQ(coding[ch].scalefac[i], 0);
    }
}

TEST(CodingLoop, ReservoirFactorFollowsTheFill) {
    // Long blocks, reservoir larger than the average (scale 1).
    for (float pe : {0.0f, 1e9f}) {
        ChannelElementState s;
        channelElementOpen(s, 5760.0f, 96000, 2.0f);
        const float atMin = s.peMin, atMax = s.peMax;
        const GranuleBudget full{1000, 2500, 2600, 0};   // fill 0.96
        const GranuleBudget empty{1000, 100, 2600, 0};   // fill 0.04
        const float peUsed = pe == 0.0f ? atMin : atMax;
        ChannelElementState a = s, b = s;
        const float fullFactor = reservoirFactor(a, peUsed, full, false);
        const float emptyFactor = reservoirFactor(b, peUsed, empty, false);
        if (pe == 0.0f) {
            EXPECT_NEAR(fullFactor, 1.05f, 1e-3f);
            EXPECT_NEAR(emptyFactor, 0.7f, 1e-3f);
        } else {
            EXPECT_NEAR(fullFactor, 1.5f, 1e-3f);
            EXPECT_NEAR(emptyFactor, 0.97f, 1e-3f);
        }
    }
}

struct OnsetCoding {
    int32_t bits, caps;
};

// Codes a granule of noise whose onset measures are set as given (parts -1 for none), with a
// reservoir of `level` bits; `top` puts its entropy at the top of the expected range.
OnsetCoding codeOnsetGranule(double noise, int blockType, int part, int nextPart, int32_t level, bool top = false) {
    auto r = noiseRecord(noise, 12, false, blockType);
    for (int ch = 0; ch < 2; ++ch) {
        r->channel[ch].onsetContrast = part < 0 ? 0.0f : 1e6f;
        r->channel[ch].onsetPart = part;
        r->channel[ch].nextOnsetPart = nextPart;
    }
    ChannelElementState s;
    channelElementOpen(s, 5760.0f, 96000, 2.0f);
    if (top) s.peMax = s.peMin + 1.0f;
    const GranuleBudget budget{2363, level, 2672, 0};
    auto coding = std::make_unique<GranuleChannelCoding[]>(2);
    const GranuleCodingResult res = codeGranule(s, *r, 2, budget, 0, 0, coding.get());
    const OnsetCoding out{res.bits[0] + res.bits[1], res.caps[0] + res.caps[1]};
    EXPECT_LE(out.bits, out.caps);
    return out;
}

// A granule whose window holds an onset after a quiet part draws more on the reservoir than the
// same granule without, the more when the onset lies early in the window, and still stays within
// its caps.
TEST(CodingLoop, OnsetGranulesDrawMoreOnTheReservoir) {
    for (double level : {300.0, 3000.0}) {
        int32_t bits[3] = {0, 0, 0};
        const int parts[3] = {-1, 9, 2};  // none, late, early
        for (int c = 0; c < 3; ++c) bits[c] = codeOnsetGranule(level, kBlockNormal, parts[c], -1, 2672).bits;
        EXPECT_GT(bits[1], bits[0] + 500) << "level " << level;
        EXPECT_GT(bits[2], bits[1] + 300) << "level " << level;
    }
}

// A short granule's windows span parts 2-9 of its long window; the next granule's begin at part
// 8. An onset before that is held by this granule's windows alone and draws on the reservoir as
// an early one; in a long window the same part is its second half, which the next window holds.
TEST(CodingLoop, AShortGranulesOnsetBeforeTheNextWindowsCountsAsEarly) {
    for (int type : {kBlockShort, kBlockNormal}) {
        const int32_t part7 = codeOnsetGranule(300.0, type, 7, -1, 2672).bits;
        const int32_t part9 = codeOnsetGranule(300.0, type, 9, -1, 2672).bits;
        if (type == kBlockShort) {
            EXPECT_GT(part7, part9 + 300) << "short: part 7 early, part 9 late";
        } else {
            EXPECT_EQ(part7, part9) << "long: both in the second half";
        }
    }
}

// A granule whose successor will hold an onset early leaves it at least as much as it spends
// itself (what this one leaves of its caps plus the next one's average), unless it holds an onset
// early itself; a late onset of its own no longer draws the extra share then. The bound holds
// also where the thresholds ask for more (loud short granules with a full reservoir).
TEST(CodingLoop, LeavesTheNextOnsetGranuleHalfOfWhatBothCanSpend) {
    struct Case {
        int part, nextPart;  // -1 none
        bool held;
    };
    const Case cases[] = {{-1, 3, true}, {9, 3, true}, {9, -1, false}, {2, 3, false}};
    for (const Case& c : cases) {
        for (int32_t level : {2672, 1200}) {
            const int32_t alone = codeOnsetGranule(300.0, kBlockNormal, c.part, -1, level, true).bits;
            const OnsetCoding before = codeOnsetGranule(300.0, kBlockNormal, c.part, c.nextPart, level, true);
            const std::string what = std::to_string(c.part) + "/" + std::to_string(c.nextPart) + " level " +
                                     std::to_string(level);
            if (!c.held) {
                EXPECT_EQ(before.bits, alone) << what;
                continue;
            }
            EXPECT_GE(before.caps - before.bits + 2363, before.bits) << what << ": the next is left as much";
            const OnsetCoding loud = codeOnsetGranule(9000.0, kBlockShort, c.part, c.nextPart, level, true);
            EXPECT_GE(loud.caps - loud.bits + 2363, loud.bits) << what << ", short and loud: the next is left as much";
            if (c.part >= 0) {
                EXPECT_LT(before.bits, alone - 300) << what;
            } else {
                EXPECT_LE(before.bits, alone) << what;
            }
        }
    }
}

// Both granules hold an onset that lies late in this one and early in the next. When this one's
// usual share lies below the even split of what both can draw on (a full reservoir while its
// entropy sits low in the expected range: the first short granule of a stream that opens on
// sound), it takes half of the gap, still never more than it leaves the next; a granule without
// an onset of its own keeps to its usual share.
TEST(CodingLoop, ALateOnsetHeldByBothGranulesTakesHalfTheGapToTheEvenSplit) {
    for (double noise : {100.0, 300.0}) {
        const OnsetCoding none = codeOnsetGranule(noise, kBlockShort, -1, 2, 2672);
        const OnsetCoding late = codeOnsetGranule(noise, kBlockShort, 9, 2, 2672);
        const int32_t even = (late.caps + 2363) / 2;
        const std::string what = "noise " + std::to_string(int(noise));
        EXPECT_GT(late.bits, none.bits + 200) << what;
        EXPECT_LE(late.bits, even) << what << ": the next is left as much";
    }
}

// After a short sequence has drained the reservoir, the next long granules spend at least the
// average (they carry the attack's continuation); the reservoir factor then saves again to refill.
TEST(CodingLoop, LongGranulesAfterAShortSequenceSpendTheAverage) {
    ChannelElementState s;
    channelElementOpen(s, 5760.0f, 96000, 2.0f);
    const GranuleBudget drained{2363, 100, 2672, 0};
    auto coding = std::make_unique<GranuleChannelCoding[]>(2);
    std::vector<int32_t> bits;
    for (int g = 0; g < kAverageAfterShort + 3; ++g) {
        auto r = noiseRecord(3000.0, 20 + uint64_t(g), false, g == 0 ? kBlockShort : kBlockNormal);
        const GranuleCodingResult res = codeGranule(s, *r, 2, drained, 0, 0, coding.get());
        bits.push_back(res.bits[0] + res.bits[1]);
        if (g > 0) {
            EXPECT_LT(res.factor, 0.98f) << "granule " << g << ": the factor itself still saves";
        }
    }
    // The allocation lands within a quantiser step below what it may spend (about 8 % on noise).
    for (int g = 1; g <= kAverageAfterShort; ++g) EXPECT_GE(bits[size_t(g)], 0.88 * 2363) << "granule " << g;
    for (int g = kAverageAfterShort + 1; g < int(bits.size()); ++g)
        EXPECT_LT(bits[size_t(g)], 0.75 * 2363) << "granule " << g << ": refilling again";
}

// Loud, dense signals over many frames: every granule must fit its frame (a single bit too many
// and the frame could not be written).
TEST(CodingLoop, DenseSignalsNeverOverrunAFrame) {
    for (bool generic : {true, false}) {
        vtest::Audio a = vtest::makeSilence(44100, 2, 44100 * 2);
        vtest::addNoise(a, 0, 0.5, 1);
        vtest::addNoise(a, 1, 0.5, 2);
        for (int64_t f = 0; f < a.frames(); ++f) {
            const float sq = (f / 37) % 2 ? 0.45f : -0.45f;
            a.at(f, 0) += sq;
            a.at(f, 1) -= sq;
        }
        mp3test::EncodeOptions o;
        o.generic = generic;
        const auto r = mp3test::encodeAudio(a, o);
        EXPECT_EQ(r.status, 0) << (generic ? "generic" : "sse2");
        EXPECT_EQ(int64_t(r.frameSizes.size()), (a.frames() + 1201 + 1151) / 1152);
    }
}

}  // namespace

// Threshold adjustment: the entropy comes down towards the target, and a granule already within
// the target keeps its thresholds but for the minimum signal-to-mask ratios.
TEST(ThresholdAdjustment, MeetsTheTargetByRaisingThresholdsOnly) {
    auto r = noiseRecord(3000.0, 9);
    ChannelElementState s;
    channelElementOpen(s, 5760.0f, 96000, 2.0f);
    float model[2][kMaxBands];
    for (int ch = 0; ch < 2; ++ch) std::copy(r->channel[ch].threshold, r->channel[ch].threshold + kMaxBands, model[ch]);
    const float pe = r->channel[0].peTotal + r->channel[1].peTotal;
    ASSERT_GT(pe, 500.0f);
    float afterOf[4];
    const float shares[4] = {3.0f, 0.9f, 0.5f, 0.25f};
    for (int c = 0; c < 4; ++c) {
        const float share = shares[c];
        float thr[2][kMaxBands];
        std::memcpy(thr, model, sizeof thr);
        const float target = share * pe;
        adjustThresholds(s, *r, 2, thr, target, 0);
        float after = 0.0f;
        for (int ch = 0; ch < 2; ++ch) {
            const ChannelAnalysis& a = r->channel[ch];
            for (int b = 0; b < a.codedBands; ++b) {
                after += bandPe(a.energy[b], thr[ch][b], a.formFactor[b], sfbLong(0)[b + 1] - sfbLong(0)[b]);
                // Within the target only the minimum ratios move a threshold, and never below
                // the threshold in quiet.
                if (share >= 1.0f) {
                    EXPECT_EQ(thr[ch][b], std::min(model[ch][b], std::max(a.energy[b] * s.minSnrLong[b], a.quiet[b])))
                        << "band " << b;
                }
            }
        }
        afterOf[c] = after;
    }
    // A reachable target is met within 15 %; harder ones bring the entropy down as far as the
    // minimum ratios and the hole limits allow (no band may be emptied at this rate).
    EXPECT_LE(afterOf[1], 1.15f * 0.9f * pe);
    EXPECT_LE(afterOf[2], afterOf[1]);
    EXPECT_LE(afterOf[3], afterOf[2]);
    EXPECT_LT(afterOf[3], 0.75f * pe);
}

// Hole control from the bits per line.
TEST(ThresholdAdjustment, HoleSettingsFollowTheBitsPerLine) {
    struct Case {
        float bitsPerLine;
        int32_t avoid, longLimit, shortLimit;
    };
    for (const Case c : {Case{2.0f, 0, 22, 39}, Case{1.2f, 0, 8, 9}, Case{0.8f, 1, 8, 9}, Case{0.5f, 1, 0, 0}}) {
        ChannelElementState s;
        channelElementOpen(s, 5760.0f, 96000, c.bitsPerLine);
        EXPECT_EQ(s.holeAvoidance, c.avoid);
        EXPECT_EQ(s.longHoleLimit, c.longLimit);
        EXPECT_EQ(s.shortHoleLimit, c.shortLimit);
    }
}

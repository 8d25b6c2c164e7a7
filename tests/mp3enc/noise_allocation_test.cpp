// Where the noise of a granule goes: the level search lands on the finest common gain that fits
// (in a short granule one channel may go a step finer alone), more bits always mean less noise
// against the thresholds, spare bits are spent rather than stuffed, and the frame's middle/side
// decision codes dual-mono pairs as middle and side and lopsided pairs as left and right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bit_count.h"
#include "coding_loop.h"
#include "noise_allocation.h"
#include "quantizer.h"
#include "record_helpers.h"
#include "sfb_tables.h"
#include "signals.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

constexpr int kSamples = kPsyLookback + 3 * 576 + 144;

// Two channels of noise at the given levels (16-bit scale), partly shared.
std::unique_ptr<GranuleRecord> stereoNoise(double left, double right, double shared, uint64_t seed,
                                           int blockType = kBlockNormal) {
    std::vector<float> x[2];
    vtest::Rng common(seed), own0(seed + 1), own1(seed + 2);
    for (int ch = 0; ch < 2; ++ch) x[ch].resize(kSamples);
    for (int n = 0; n < kSamples; ++n) {
        const double c = common.gaussian();
        x[0][size_t(n)] = float(left * (shared * c + (1 - shared) * own0.gaussian()));
        x[1][size_t(n)] = float(right * (shared * c + (1 - shared) * own1.gaussian()));
    }
    return mp3test::modelRecord([&](int ch, int n) { return x[ch][size_t(n)]; }, 44100, blockType);
}

struct Allocation {
    std::unique_ptr<GranuleChannelCoding[]> coding = std::make_unique<GranuleChannelCoding[]>(2);
    float xr34[2][576];
    NoiseAllocationChannel ch[2];
    NoiseAllocationResult result{};

    Allocation(const GranuleRecord& r, int32_t spend, int32_t most, int32_t cap) {
        for (int c = 0; c < 2; ++c) {
            const ChannelAnalysis& a = r.channel[c];
            powerLaw(a.spectrum, xr34[c]);
            coding[c].codedLines = a.blockType == kBlockShort ? 3 * sfbShort(0)[a.codedBands] : sfbLong(0)[a.codedBands];
            ch[c] = {&a, &coding[c], a.threshold, xr34[c], cap, 0, false};
        }
        result = allocateNoise(ch, 2, spend, most, 0, 0);
    }
    float noiseToThreshold() const {
        float sum = 0.0f;
        for (int c = 0; c < 2; ++c) {
            float noise[kMaxBands];
            bandNoise(*ch[c].analysis, coding[c], 0, noise);
            for (int b = 0; b < ch[c].analysis->codedBands; ++b) sum += noise[b] / ch[c].allowed[b];
        }
        return sum;
    }
};

// The search ends on the finest common gain whose bits fit: one step finer, the pair no longer
// fits the budget (or a channel its cap, or a value overflows).
TEST(NoiseAllocation, EndsOnTheFinestGainThatFits) {
    for (double level : {300.0, 3000.0, 20000.0}) {
        for (int32_t budget : {400, 1500, 3000, 6000}) {
            auto r = stereoNoise(level, 0.7 * level, 0.5, 3);
            Allocation a(*r, budget, budget, 4092);
            const int32_t total = a.ch[0].bits + a.ch[1].bits;
            ASSERT_LE(total, budget) << level << "/" << budget;
            for (int c = 0; c < 2; ++c) {
                ASSERT_LE(a.ch[c].bits, 4092);
                ASSERT_EQ(countGranuleBits(a.coding[c], 0, 0), a.ch[c].bits) << "the record codes as counted";
            }
            if (a.coding[0].globalGain <= kLowestGain || a.coding[1].globalGain <= kLowestGain) continue;
            int32_t finer = 0;
            bool overflow = false;
            for (int c = 0; c < 2; ++c) {
                GranuleChannelCoding g = a.coding[c];
                --g.globalGain;
                overflow |= quantise(r->channel[c].spectrum, a.xr34[c], 0, g) > kMaxQuantised;
                const int32_t bits = countGranuleBits(g, 0, 0);
                overflow |= bits < 0 || bits > 4092;
                finer += bits;
            }
            EXPECT_TRUE(overflow || finer > budget) << level << "/" << budget << ": " << finer << " bits one step finer";
        }
    }
}

// In a short granule each channel may lie one step finer than the common gain on its own: the
// steps differ by one at most, and a channel left at the common step no longer fits one step
// finer alone.
TEST(NoiseAllocation, ShortGranulesTakeOneChannelAStepFinerWhereItFits) {
    int split = 0;
    for (double level : {300.0, 3000.0}) {
        for (int32_t budget = 900; budget <= 6000; budget += 300) {
            auto r = stereoNoise(level, 0.6 * level, 0.5, 21, kBlockShort);
            ASSERT_EQ(r->channel[0].blockType, kBlockShort);
            Allocation a(*r, budget, budget, 4092);
            const std::string what = std::to_string(int(level)) + "/" + std::to_string(budget);
            ASSERT_LE(a.ch[0].bits + a.ch[1].bits, budget) << what;
            int32_t offset[2];
            bool clamped = false;
            for (int c = 0; c < 2; ++c) {
                int32_t steps[kMaxBands];
                GranuleChannelCoding base;
                estimateSteps(r->channel[c], a.ch[c].allowed, steps);
                ASSERT_TRUE(chooseScalefactors(steps, kBlockShort, r->channel[c].codedBands, base));
                offset[c] = a.coding[c].globalGain - base.globalGain;
                clamped |= a.coding[c].globalGain <= kLowestGain || a.coding[c].globalGain >= kSilenceGain;
            }
            if (clamped) continue;
            ASSERT_LE(std::abs(offset[0] - offset[1]), 1) << what;
            split += offset[0] != offset[1];
            const int32_t common = std::max(offset[0], offset[1]);
            for (int c = 0; c < 2; ++c) {
                if (offset[c] != common) continue;
                GranuleChannelCoding g = a.coding[c];
                --g.globalGain;
                const bool overflow = quantise(r->channel[c].spectrum, a.xr34[c], 0, g) > kMaxQuantised;
                const int32_t bits = countGranuleBits(g, 0, 0);
                EXPECT_TRUE(overflow || bits < 0 || bits > 4092 || bits + a.ch[1 - c].bits > budget)
                    << what << ": channel " << c << " fits one step finer alone";
            }
        }
    }
    EXPECT_GT(split, 3) << "the budgets where one channel goes finer alone";
}

// More bits never leave more noise against the thresholds.
TEST(NoiseAllocation, MoreBitsLessNoise) {
    auto r = stereoNoise(5000.0, 5000.0, 0.3, 7);
    float previous = 1e30f;
    int32_t previousBits = 0;
    for (int32_t budget = 300; budget <= 6000; budget += 300) {
        Allocation a(*r, budget, budget, 4092);
        const float ratio = a.noiseToThreshold();
        const int32_t bits = a.ch[0].bits + a.ch[1].bits;
        EXPECT_LE(ratio, previous * 1.0001f) << "budget " << budget;
        EXPECT_GE(bits, previousBits) << "budget " << budget;
        previous = ratio;
        previousBits = bits;
    }
}

// A granule whose thresholds ask for little still spends what its reservoir factor offers (the
// rest would be stuffed), and one that asks for more than that gets it while the caps allow.
TEST(NoiseAllocation, SpendsWhatTheGranuleIsOffered) {
    auto quiet = stereoNoise(200.0, 200.0, 0.5, 11);
    Allocation modest(*quiet, 0, 0, 4092);
    const int32_t asked = modest.result.firstBits;
    ASSERT_GT(asked, 0);
    Allocation offered(*quiet, 3 * asked, 3 * asked, 4092);
    EXPECT_GT(offered.ch[0].bits + offered.ch[1].bits, 2 * asked) << "spare bits lower the noise";
    EXPECT_LT(offered.noiseToThreshold(), 0.5f * modest.noiseToThreshold());

    auto loud = stereoNoise(8000.0, 8000.0, 0.5, 12);
    Allocation demanding(*loud, 500, 6000, 4092);
    const int32_t need = demanding.result.firstBits;
    ASSERT_GT(need, 500);
    EXPECT_GE(demanding.ch[0].bits + demanding.ch[1].bits, std::min(need, 6000) - 400)
        << "what the thresholds ask for, up to the most the granule may take";
}

// Dual-mono pairs are coded as middle and side: the side is empty and both take the lower
// threshold of the pair; the second granule of the frame follows the first one's decision.
TEST(MiddleSide, DualMonoPairsCodeMiddleAndSide) {
    auto r = stereoNoise(3000.0, 3000.0, 1.0, 21);
    // Middle and side carry the earlier onset of the pair, in this window and the next.
    r->channel[0].onsetPart = -1;
    r->channel[1].onsetPart = 8;
    r->channel[0].nextOnsetPart = 4;
    r->channel[1].nextOnsetPart = 2;
    const GranuleRecord lr = *r;
    int32_t decision = 0;
    analyseMidSide(PsyConfig{}, *r, true, decision);
    ASSERT_EQ(decision, 1);
    EXPECT_EQ(r->midSide, 1);
    for (int k = 0; k < 576; ++k) {
        ASSERT_NEAR(r->channel[0].spectrum[k], (lr.channel[0].spectrum[k] + lr.channel[1].spectrum[k]) * 0.70710678f,
                    1e-3f * (1.0f + std::fabs(lr.channel[0].spectrum[k])));
        ASSERT_EQ(r->channel[1].spectrum[k], 0.0f);
    }
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(r->channel[ch].onsetPart, 8);
        EXPECT_EQ(r->channel[ch].nextOnsetPart, 2);
    }
    for (int b = 0; b < kLongBands; ++b) {
        EXPECT_EQ(r->channel[1].pe[b], 0.0f);
        EXPECT_EQ(r->channel[0].threshold[b], std::min(lr.channel[0].threshold[b], lr.channel[1].threshold[b]));
    }
    auto second = stereoNoise(3000.0, 1000.0, 0.0, 22);
    analyseMidSide(PsyConfig{}, *second, false, decision);
    EXPECT_EQ(second->midSide, 1) << "the frame's decision holds for its second granule";
}

// A pair with independent content of very different levels stays left and right: middle and
// side would both have to meet the quiet channel's thresholds.
TEST(MiddleSide, LopsidedPairsStayLeftAndRight) {
    auto r = stereoNoise(8000.0, 80.0, 0.0, 31);
    const GranuleRecord lr = *r;
    int32_t decision = 1;
    analyseMidSide(PsyConfig{}, *r, true, decision);
    EXPECT_EQ(decision, 0);
    EXPECT_EQ(r->midSide, 0);
    for (int k = 0; k < 576; ++k) ASSERT_EQ(r->channel[1].spectrum[k], lr.channel[1].spectrum[k]);
    auto second = stereoNoise(3000.0, 3000.0, 1.0, 32);
    const GranuleRecord before = *second;
    analyseMidSide(PsyConfig{}, *second, false, decision);
    EXPECT_EQ(second->midSide, 0);
    for (int k = 0; k < 576; ++k) ASSERT_EQ(second->channel[1].spectrum[k], before.channel[1].spectrum[k]);
}

}  // namespace

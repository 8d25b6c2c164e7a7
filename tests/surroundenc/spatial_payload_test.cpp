#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bit_writer.h"
#include "cue_bands.h"
#include "signals.h"
#include "spatial_packet.h"
#include "spatial_payload_reader.h"
#include "spatial_payload_writer.h"
#include "spatial_test_util.h"

using namespace velmora;

namespace {

enum class Shape { kCentre, kRandom, kSmooth, kExtremes, kSteps };

CueSet makeSet(Shape shape, vtest::Rng& rng) {
    CueSet s;
    for (int p = 0; p < kCueLevelPairs; ++p) {
        int walk = int(rng.next() % 17);
        for (int b = 0; b < kCueBands; ++b) {
            int fine = kFineCentre;
            switch (shape) {
                case Shape::kCentre: break;
                case Shape::kRandom: fine = int(rng.next() % 17); break;
                case Shape::kSmooth:
                    walk = std::clamp(walk + int(rng.next() % 3) - 1, 0, 16);
                    fine = walk;
                    break;
                case Shape::kExtremes: fine = (rng.next() & 1) ? 0 : 16; break;
                case Shape::kSteps: fine = (b % 2) ? 0 : 16; break;
            }
            s.fine[p][b] = uint8_t(fine);
            // The 9-level quantiser of the same level (3 dB steps to 6 dB steps).
            s.coarse[p][b] = uint8_t(std::clamp(int(std::floor((fine - 8) * 0.5 + 4 + 0.5)), 0, 8));
        }
    }
    for (int b = 0; b < kCueBands; ++b) {
        switch (shape) {
            case Shape::kCentre: s.icc[b] = 7; break;
            case Shape::kSmooth: s.icc[b] = uint8_t(b == 0 ? rng.next() % 8 : std::clamp(int(s.icc[b - 1]) + int(rng.next() % 3) - 1, 0, 7)); break;
            case Shape::kSteps: s.icc[b] = (b % 2) ? 0 : 7; break;
            default: s.icc[b] = uint8_t(rng.next() % 8); break;
        }
    }
    for (int c = 0; c < kCueChannels; ++c) s.active[c] = uint8_t(rng.next() & 1);
    return s;
}

// Reads a payload back and compares every transmitted index with the sets it was written from.
void expectRoundTrip(const CueSet& f0, const CueSet& f1, int32_t budget, const char* what) {
    BitWriter w;
    PayloadInfo info;
    const int32_t bytes = writeSpatialPayload(w, f0, f1, budget, &info);
    ASSERT_GT(bytes, 0) << what;
    // Within the ancillary reserve for every budget the analyser uses; larger budgets only test
    // the syntax.
    if (budget <= refinementBudget(44100)) {
        ASSERT_LE(bytes, kSpatialPayloadMaxBytes) << what;
    }
    SpatialPayloadReader reader;
    SpatialPayload out;
    ASSERT_EQ(reader.read(w.data(), bytes, out), PayloadStatus::kOk) << what;
    const CueSet* in[2] = {&f0, &f1};
    ASSERT_TRUE(out.hasCoherence);
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < kCueChannels; ++c) ASSERT_EQ(out.active[f][c], in[f]->active[c]) << what;
        for (int p = 0; p < kCueLevelPairs; ++p)
            for (int b = 0; b < cueBandsOfPair(p); ++b) {
                if (info.refined) ASSERT_EQ(out.fine[f][p][b], in[f]->fine[p][b]) << what << " f" << f << " p" << p << " b" << b;
                else ASSERT_EQ(out.coarse[f][p][b], in[f]->coarse[p][b]) << what << " f" << f << " p" << p << " b" << b;
            }
        for (int b = 0; b < kCueBands; ++b) ASSERT_EQ(out.icc[f][b], in[f]->icc[b]) << what;
    }
}

}  // namespace

TEST(SpatialPayloadTest, EveryShapeReadsBackToTheSameIndices) {
    vtest::Rng rng(17);
    const struct {
        Shape shape;
        const char* name;
    } shapes[] = {{Shape::kCentre, "centre"}, {Shape::kRandom, "random"}, {Shape::kSmooth, "smooth"},
                  {Shape::kExtremes, "extremes"}, {Shape::kSteps, "steps"}};
    for (const auto& s0 : shapes)
        for (const auto& s1 : shapes)
            for (int32_t budget : {0, 240, 261, 100000}) {
                for (int rep = 0; rep < 4; ++rep) {
                    CueSet a = makeSet(s0.shape, rng), b = makeSet(s1.shape, rng);
                    std::string what = std::string(s0.name) + "/" + s1.name + " budget " + std::to_string(budget);
                    expectRoundTrip(a, b, budget, what.c_str());
                    if (HasFatalFailure()) return;
                }
            }
}

TEST(SpatialPayloadTest, CentreIndicesCodeCompactly) {
    vtest::Rng rng(1);
    CueSet a = makeSet(Shape::kCentre, rng), b = makeSet(Shape::kCentre, rng);
    BitWriter w;
    PayloadInfo info;
    const int32_t bytes = writeSpatialPayload(w, a, b, 261, &info);
    EXPECT_EQ(info.levelPcmSets, 0);
    EXPECT_FALSE(info.iccPcm);
    // 31 bits of header and flags, 24 bits per band set (selector, pairing, LAV, 20 one-bit
    // words), 4 for the LFE, 27 for the coherence: 158 bits.
    EXPECT_LE(bytes, 20);
    // 12 header bits as this encoder writes them: 011000000011.
    EXPECT_EQ(w.data()[0], 0x60);
    EXPECT_EQ(w.data()[1] >> 4, 0x3);
}

TEST(SpatialPayloadTest, RefinementOnlyWithinTheBudget) {
    vtest::Rng rng(5);
    CueSet a = makeSet(Shape::kSmooth, rng), b = makeSet(Shape::kSmooth, rng);
    BitWriter w;
    PayloadInfo generous, none;
    writeSpatialPayload(w, a, b, 100000, &generous);
    writeSpatialPayload(w, a, b, 0, &none);
    EXPECT_TRUE(generous.refined);
    EXPECT_FALSE(none.refined);
    CueSet c = makeSet(Shape::kRandom, rng), d = makeSet(Shape::kRandom, rng);
    PayloadInfo tight;
    writeSpatialPayload(w, c, d, refinementBudget(44100), &tight);
    EXPECT_EQ(refinementBudget(44100), 261);
    EXPECT_EQ(refinementBudget(48000), 240);
    // Random fine indices cost far more than the budget: no refinement, mostly PCM sets.
    EXPECT_FALSE(tight.refined);
    EXPECT_GE(tight.levelPcmSets, 3);
}

TEST(SpatialPayloadTest, ReaderSurvivesDamagedPayloads) {
    vtest::Rng rng(23);
    CueSet a = makeSet(Shape::kSmooth, rng), b = makeSet(Shape::kRandom, rng);
    BitWriter w;
    const int32_t bytes = writeSpatialPayload(w, a, b, 261);
    std::vector<uint8_t> good(w.data(), w.data() + bytes);
    SpatialPayloadReader reader;
    SpatialPayload out;
    for (int32_t n = 0; n < bytes; ++n)
        EXPECT_NE(reader.read(good.data(), n, out), PayloadStatus::kOk) << "truncated to " << n;
    // Random bytes never crash the reader and never overrun (checked under ASan).
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<uint8_t> junk(size_t(1 + rng.next() % 90));
        for (auto& v : junk) v = uint8_t(rng.next());
        reader.read(junk.data(), int32_t(junk.size()), out);
    }
    std::vector<uint8_t> skipped = good;
    skipped[0] |= 0x80;
    EXPECT_EQ(reader.read(skipped.data(), bytes, out), PayloadStatus::kSkipped);
    std::vector<uint8_t> otherConfig = good;
    otherConfig[0] &= 0xBF;  // standard-configuration flag 0 -> configuration 0 follows
    EXPECT_NE(reader.read(otherConfig.data(), bytes, out), PayloadStatus::kOk);
}

TEST(SpatialPayloadTest, WorstCaseNoiseStaysWithinTheAncillaryReserve) {
    // Six independent full-scale noise channels, with independent bursts switching channels on and
    // off, drive every set towards its most expensive form.
    for (int rate : {44100, 48000}) {
        vtest::Audio a = vtest::makeSilence(rate, 6, 1152 * 40);
        for (int c = 0; c < 6; ++c) vtest::addNoise(a, c, 1.0, uint64_t(100 + c));
        vtest::Rng rng(7);
        for (int64_t f = 0; f < a.frames(); f += 576)
            for (int c = 0; c < 6; ++c) {
                const float g = float(std::pow(10.0, -3.0 * rng.uniform()));
                for (int64_t n = f; n < std::min(a.frames(), f + 576); ++n) a.at(n, c) = std::clamp(a.at(n, c) * g, -1.0f, 1.0f);
            }
        auto run = spatialtest::runAnalyser(a, rate);
        ASSERT_TRUE(run.ok);
        size_t largest = 0;
        SpatialPayloadReader reader;
        SpatialPayload out;
        for (const auto& p : run.payloads) {
            largest = std::max(largest, p.size());
            ASSERT_EQ(reader.read(p.data(), int32_t(p.size()), out), PayloadStatus::kOk);
        }
        EXPECT_LE(largest, size_t(kSpatialPayloadMaxBytes)) << rate;
        RecordProperty("largest_payload_" + std::to_string(rate), int(largest));
    }
    // Uniformly random indices are the hardest input for the coder.
    vtest::Rng rng(99);
    BitWriter w;
    for (int trial = 0; trial < 2000; ++trial) {
        CueSet a = makeSet(trial % 2 ? Shape::kRandom : Shape::kExtremes, rng), b = makeSet(Shape::kRandom, rng);
        ASSERT_LE(writeSpatialPayload(w, a, b, 261), kSpatialPayloadMaxBytes);
    }
}

// The analyser's own cue sets, through its packets and the decoder's reader: every index it
// quantised comes back, in the packet that the cue lag assigns it to (the levels as first chosen,
// without the refinement that would change them on the way).
TEST(SpatialPayloadTest, AnalyserCueSetsReadBackFromTheirPackets) {
    for (int rate : {44100, 48000}) {
        vtest::Audio a = vtest::makeSixChannelMix(rate, 1152 * 30, 5);
        // Bursts switching channels on and off, for escapes and large differences.
        vtest::Rng rng(3);
        for (int64_t f = 0; f < a.frames(); f += 2304) {
            const int c = int(rng.next() % 6);
            for (int64_t n = f; n < std::min(a.frames(), f + 700); ++n) a.at(n, c) += float(0.4 * rng.gaussian());
        }
        auto run = spatialtest::runAnalyser(a, rate, true, false);
        ASSERT_TRUE(run.ok);
        SpatialPayloadReader reader;
        int refinedFrames = 0, coarseFrames = 0;
        for (size_t p = 0; p < run.payloads.size(); ++p) {
            SpatialPayload out;
            ASSERT_EQ(reader.read(run.payloads[p].data(), int32_t(run.payloads[p].size()), out), PayloadStatus::kOk) << p;
            for (int f = 0; f < 2; ++f) {
                const int64_t source = int64_t(2 * p + size_t(f)) - run.lag;
                if (source < 0) continue;  // the delay line's initial zero sets
                const CueSet& in = run.frames[size_t(source)].quantised;
                (out.refined[f] ? refinedFrames : coarseFrames) += 1;
                for (int q = 0; q < kCueLevelPairs; ++q)
                    for (int b = 0; b < cueBandsOfPair(q); ++b) {
                        if (out.refined[f]) ASSERT_EQ(out.fine[f][q][b], in.fine[q][b]) << p << " " << f << " " << q << " " << b;
                        else ASSERT_EQ(out.coarse[f][q][b], in.coarse[q][b]) << p << " " << f << " " << q << " " << b;
                    }
                ASSERT_EQ(std::memcmp(out.icc[f], in.icc, kCueBands), 0) << p;
                ASSERT_EQ(std::memcmp(out.active[f], in.active, kCueChannels), 0) << p;
            }
        }
        EXPECT_GT(refinedFrames, 0) << rate;
    }
}

namespace {

// Six channels of tones, one per cue band and channel, each band's level moving by up to `spreadDb`
// at random from one 576-sample frame to the next.
vtest::Audio movingBands(int rate, int spreadDb, uint32_t seed) {
    vtest::Audio a = vtest::makeSilence(rate, 6, 1152 * 24);
    vtest::Rng rng(seed);
    velmora::ErbPartition bands;
    velmora::makeCueBands(rate, bands);
    for (int c : {0, 1, 2, 4, 5})
        for (int b = 0; b < bands.count; ++b) {
            const double hz = (bands.first(b) + bands.width(b) / 2.0) * rate / 1024.0;
            double phase = 0.0;
            for (int64_t f = 0; f < a.frames(); f += 576) {
                const double amplitude = 0.02 * std::pow(10.0, -double(rng.next() % (spreadDb + 1)) / 20.0);
                for (int64_t n = f; n < f + 576; ++n, phase += 2.0 * M_PI * hz / rate)
                    a.at(n, c) += float(amplitude * std::sin(phase));
            }
        }
    return a;
}

}  // namespace

// Levels that change in every band and frame cost more than one packet carries in 3 dB steps for
// both frames. The writer then sends the coherence as the mean of the two frames, then as one value
// for every band, then some levels at 0 dB, and where that costs more error than 6 dB steps, one
// frame in 3 dB steps and the other in 6 dB steps; every packet still fits.
TEST(SpatialPayloadTest, CrowdedPacketsKeepThreeDecibelStepsForOneFrame) {
    const int rate = 44100;
    const vtest::Audio a = movingBands(rate, 17, 11);
    auto run = spatialtest::runAnalyser(a, rate);
    ASSERT_TRUE(run.ok);
    SpatialPayloadReader reader;
    int both = 0, one = 0;
    for (const auto& p : run.payloads) {
        ASSERT_LE(p.size(), size_t(kSpatialPayloadMaxBytes));
        SpatialPayload out;
        ASSERT_EQ(reader.read(p.data(), int32_t(p.size()), out), PayloadStatus::kOk);
        both += out.refined[0] && out.refined[1];
        one += out.refined[0] != out.refined[1];
        if (!(out.refined[0] && out.refined[1])) {
            for (int f = 0; f < 2; ++f)
                for (int b = 0; b < kCueBands; ++b) EXPECT_EQ(out.icc[f][b], out.icc[0][0]) << f << " " << b;
        }
    }
    EXPECT_GT(one, 0);
    // The crowded packets run the refiner's decoder again with the levels as sent: the worker
    // thread's packets are those of the refinement in order.
    EXPECT_EQ(run.payloads, spatialtest::runAnalyser(a, rate, true, true, false).payloads);
    RecordProperty("packets_with_one_refined_frame", one);
    RecordProperty("packets_with_both", both);
}


// Levels moving by up to 17 dB in every band and frame miss the room of a packet in 3 dB steps
// for both frames by a few bits, after the coherence has gone to one value. The writer then sends
// the levels whose 0 dB costs least at 0 dB (each saves its refinement bit) instead of sending a
// frame in 6 dB steps: most packets keep 3 dB steps in both frames (without that, 4 of these 24).
TEST(SpatialPayloadTest, NearlyFittingPacketsKeepThreeDecibelStepsInBothFrames) {
    const vtest::Audio a = movingBands(44100, 17, 5);
    auto run = spatialtest::runAnalyser(a, 44100);
    ASSERT_TRUE(run.ok);
    SpatialPayloadReader reader;
    int both = 0;
    for (const auto& p : run.payloads) {
        ASSERT_LE(p.size(), size_t(kSpatialPayloadMaxBytes));
        SpatialPayload out;
        ASSERT_EQ(reader.read(p.data(), int32_t(p.size()), out), PayloadStatus::kOk);
        both += out.refined[0] && out.refined[1];
    }
    EXPECT_GE(both, 12) << "of " << run.payloads.size();
    // The nudged packets too are run again as sent, on the worker when the next packet opens
    // (after the frame it refined last goes into its decoder): the same packets as in order.
    EXPECT_EQ(run.payloads, spatialtest::runAnalyser(a, 44100, true, true, false).payloads);
    RecordProperty("packets_with_both", both);
}

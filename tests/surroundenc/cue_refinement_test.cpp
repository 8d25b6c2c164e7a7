// The writer's refinement of the level cues, judged as a listener would meet them: the analyser's
// packets and down-mix decoded by the decoder's own synthesis core, the decoded channels' band
// levels compared with the original's between the blocks, where no block's cues were measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cue_bands.h"
#include "cue_level_choice.h"
#include "cue_refinement.h"
#include "real_fft.h"
#include "spatial_cue_estimation.h"
#include "spatial_payload_reader.h"
#include "spatial_test_util.h"
#include "synth_core.h"
#include "taper_window.h"

namespace {

using namespace velmora;

constexpr int kRate = 44100;
constexpr int kHop = 576;
// The MP3 encoder's delay: with it the down-mix's granules line up with the packets' slots.
constexpr int kStreamDelay = spatialtest::kEncoderDelay;
constexpr int kCuesBehindInput = 2304;  // stream time minus input time

// Six decoded channels (16-bit scale) by input time, from the analyser's packets and down-mix.
std::vector<float> decode(const spatialtest::AnalysisRun& run, int64_t frames) {
    std::vector<float> stream(size_t(kStreamDelay) * 2, 0.0f);
    stream.insert(stream.end(), run.downmix.begin(), run.downmix.end());
    SynthesisCore core;
    EXPECT_TRUE(core.setup(kRate));
    SpatialPayloadReader reader;
    SpatialPayload payload;
    std::vector<float> out(size_t(frames) * 6, 0.0f), granule(size_t(kHop) * 6);
    const int64_t granules = std::min<int64_t>(int64_t(stream.size() / 2) / kHop, 2 * int64_t(run.payloads.size()));
    for (int64_t g = 0; g < granules; ++g) {
        if (g % 2 == 0) {
            const auto& p = run.payloads[size_t(g / 2)];
            EXPECT_EQ(reader.read(p.data(), int32_t(p.size()), payload), PayloadStatus::kOk);
        }
        const GranuleCues cues{payload.fine[g % 2], payload.active[g % 2]};
        core.granule(stream.data() + size_t(g) * kHop * 2, 2, &cues, granule.data(), 6);
        // Granule g finishes stream samples 576 (g - 1) ... 576 g - 1.
        for (int n = 0; n < kHop; ++n) {
            const int64_t t = (g - 1) * kHop + n - kCuesBehindInput;
            if (t >= 0 && t < frames)
                for (int c = 0; c < 6; ++c) out[size_t(t) * 6 + size_t(c)] = granule[size_t(n) * 6 + size_t(c)];
        }
    }
    return out;
}

// Band levels (dB) of channel c over the 1024 samples from `start` of six interleaved channels.
void bandLevels(const float* six, int64_t start, int c, const ErbPartition& bands, double* db) {
    static float window[1024];
    static const bool made = (makeTaperWindow(window), true);
    (void)made;
    RealFft1024 fft;
    float frame[1024], re[kErbBins], im[kErbBins], power[kCueBands];
    for (int n = 0; n < 1024; ++n) frame[n] = six[size_t(start + n) * 6 + size_t(c)] * window[n];
    fft.forward(frame, re, im);
    bandPowers(re, im, bands, power);
    for (int b = 0; b < kCueBands; ++b) db[b] = 10.0 * std::log10(double(power[b]) + 1e-6);
}

}  // namespace

// C swells by 18 dB over a few frames and back, again and again, over steady L and Ls. Between
// the blocks the decoder cross-fades two blocks' cues; the refined cues allow for it, and C's
// level against L comes out closer to the original there.
TEST(CueRefinementTest, SwellingCentreComesOutCloserBetweenTheBlocks) {
    const int64_t frames = 1152 * 40;
    vtest::Audio a = vtest::makeSilence(kRate, 6, frames);
    vtest::addNoise(a, 0, 0.05, 21);
    vtest::addNoise(a, 4, 0.02, 22);
    vtest::addNoise(a, 2, 0.1, 23);
    for (int64_t n = 0; n < frames; ++n) {
        const double phase = std::fmod(double(n) / (kHop * 7.3), 1.0);
        a.at(n, 2) *= float(std::pow(10.0, (-18.0 + 18.0 * std::sin(M_PI * phase)) / 20.0));
    }
    std::vector<float> original(a.samples.begin(), a.samples.end());
    for (float& v : original) v *= 32768.0f;
    ErbPartition bands;
    ASSERT_TRUE(makeCueBands(kRate, bands));
    double squared[2] = {0.0, 0.0};
    int count = 0;
    for (int refine = 0; refine < 2; ++refine) {
        const auto run = spatialtest::runAnalyser(a, kRate, true, refine == 1);
        ASSERT_TRUE(run.ok);
        const std::vector<float> decoded = decode(run, frames);
        count = 0;
        // Windows halfway between two blocks: block j starts at 576 j - 448.
        for (int64_t j = 8; 576 * j + 288 - 448 + 1024 < frames - 4 * kHop; ++j) {
            const int64_t start = 576 * j - 448 + 288;
            double o[2][kCueBands], d[2][kCueBands];
            for (int k = 0; k < 2; ++k) {
                bandLevels(original.data(), start, k == 0 ? 0 : 2, bands, o[k]);
                bandLevels(decoded.data(), start, k == 0 ? 0 : 2, bands, d[k]);
            }
            for (int b = 0; b < kCueBands; ++b, ++count) {
                const double e = (d[1][b] - d[0][b]) - (o[1][b] - o[0][b]);
                squared[refine] += e * e;
            }
        }
    }
    const double before = std::sqrt(squared[0] / count), after = std::sqrt(squared[1] / count);
    RecordProperty("icld_rms_open_loop_x100", int(100 * before));
    RecordProperty("icld_rms_refined_x100", int(100 * after));
    EXPECT_LT(after, 0.95 * before);
}

// The refinement's trial decodes start from the running decoder's state and take the input
// spectra another core left for the same block: they must decode exactly as the running decoder
// itself, fading channels (the activity state) included.
TEST(CueRefinementTest, TrialCoreWithKeptSpectraDecodesAsTheRunningCore) {
    constexpr int kGranules = 9, kSplit = 4;
    vtest::Audio a = vtest::makeSilence(kRate, 2, int64_t(kHop) * kGranules);
    vtest::addNoise(a, 0, 0.2, 31);
    vtest::addNoise(a, 1, 0.1, 32);
    std::vector<float> stereo(a.samples.begin(), a.samples.end());
    for (float& v : stereo) v *= 32768.0f;
    // Cues that move from granule to granule; Ls falls silent and back, so the cores fade it.
    auto cuesOf = [](int g, int variant, uint8_t (*fine)[kCueBands], uint8_t* active) {
        for (int p = 0; p < kCueLevelPairs; ++p)
            for (int b = 0; b < kCueBands; ++b) fine[p][b] = uint8_t((3 * g + 5 * p + b + 7 * variant) % kFineLevels);
        for (int c = 0; c < kCueChannels; ++c) active[c] = uint8_t(!(c == 4 && g % 3 == 1) || variant == 1);
    };
    SynthesisCore running, trial, other;
    ASSERT_TRUE(running.setup(kRate));
    ASSERT_TRUE(trial.setup(kRate));
    ASSERT_TRUE(other.setup(kRate));
    std::vector<float> want(size_t(kHop) * 6), got(size_t(kHop) * 6), scratch(size_t(kHop) * 6);
    // The trial cores write each channel to an array of its own.
    float* gotPlanar[6];
    float* scratchPlanar[6];
    for (int c = 0; c < 6; ++c) {
        gotPlanar[c] = got.data() + size_t(c) * kHop;
        scratchPlanar[c] = scratch.data() + size_t(c) * kHop;
    }
    SynthInputSpectra spectra;
    for (int g = 0; g < kGranules; ++g) {
        uint8_t fine[kCueLevelPairs][kCueBands], active[kCueChannels];
        uint8_t otherFine[kCueLevelPairs][kCueBands], otherActive[kCueChannels];
        cuesOf(g, 0, fine, active);
        cuesOf(g, 1, otherFine, otherActive);
        const GranuleCues cues{fine, active}, otherCues{otherFine, otherActive};
        const float* in = stereo.data() + size_t(g) * kHop * 2;
        if (g == kSplit) {
            trial.continueFrom(running);
            other.continueFrom(running);
        }
        running.granule(in, 2, &cues, want.data(), 6);
        if (g < kSplit) continue;
        // Another core, other cues, the same input: it leaves the block's spectra.
        other.granule(in, 2, otherCues, spectra, false, scratchPlanar);
        trial.granule(in, 2, cues, spectra, true, gotPlanar);
        for (int n = 0; n < kHop; ++n)
            for (int c = 0; c < 6; ++c)
                ASSERT_EQ(gotPlanar[c][n], want[size_t(n) * 6 + size_t(c)]) << "granule " << g << " channel " << c;
    }
}

// The writer lets a packet's last frame go into the refiner's running decoder only when the next
// packet opens (it writes the packet first), and runs crowded packets again as sent. Frames whose
// decoder run waits must be refined exactly as frames run at once, replays included.
TEST(CueRefinementTest, FramesWhoseDecoderRunWaitsRefineAsThoseRunAtOnce) {
    constexpr int kFrames = 28;
    ErbPartition bands;
    ASSERT_TRUE(makeCueBands(kRate, bands));
    static float window[kSynthBlock];
    makeTaperWindow(window);
    CueRefiner atOnce, waiting;
    ASSERT_TRUE(atOnce.init(kRate, bands, window));
    ASSERT_TRUE(waiting.init(kRate, bands, window));
    // Six channels of noise at levels that move from frame to frame, their down-mix, and the
    // open-loop levels of each frame.
    vtest::Rng rng(41);
    std::vector<float> input(size_t(kHop) * 6), left(kHop), right(kHop);
    std::vector<FrameLevelInputs> inputs(kFrames);
    std::vector<CueSet> cues(kFrames);
    const BandLevelChoice rule;
    for (int n = 0; n < kFrames; ++n) {
        double gain[6];
        for (int c = 0; c < 6; ++c) gain[c] = 3000.0 * std::pow(10.0, -1.5 * rng.uniform());
        for (int i = 0; i < kHop; ++i) {
            float mix[2] = {0.0f, 0.0f};
            for (int c = 0; c < 6; ++c) {
                const float v = float(gain[c] * rng.gaussian());
                input[size_t(i) * 6 + size_t(c)] = v;
                mix[c % 2] += 0.5f * v;
            }
            left[size_t(i)] = mix[0];
            right[size_t(i)] = mix[1];
        }
        atOnce.addFrame(input.data(), left.data(), right.data());
        waiting.addFrame(input.data(), left.data(), right.data());
        FrameLevelInputs& in = inputs[size_t(n)];
        for (int b = 0; b < kCueBands; ++b)
            for (int c = 0; c < 6; ++c) in.power[b][c] = (c == 3 && b > 0) ? 0.0 : gain[c] * gain[c] * (1.0 + rng.uniform());
        for (int c = 0; c < 6; ++c) in.activity[c] = 1.0f, in.ruleActive[c] = 1;
        chooseFrameLevels(in, in.activity, rule, cues[size_t(n)].fine, cues[size_t(n)].coarse);
        for (int c = 0; c < 6; ++c) cues[size_t(n)].active[c] = 1;
    }
    std::vector<CueSet> mine = cues, theirs = cues;
    int refined = 0;
    for (int n = 0; n + 3 < kFrames; n += 2) {
        atOnce.markPacket();
        waiting.markPacket();
        for (int f = n; f < n + 2; ++f) {
            const CueSet* nextA[2] = {&mine[size_t(f + 1)], &mine[size_t(f + 2)]};
            const CueSet* nextB[2] = {&theirs[size_t(f + 1)], &theirs[size_t(f + 2)]};
            const bool a = atOnce.refine(f, mine[size_t(f)], inputs[size_t(f)], nextA, rule);
            const bool b = waiting.refine(f, theirs[size_t(f)], inputs[size_t(f)], nextB, rule, nullptr, f % 2 == 1);
            ASSERT_EQ(a, b) << "frame " << f;
            refined += a;
            ASSERT_EQ(0, std::memcmp(mine[size_t(f)].fine, theirs[size_t(f)].fine, sizeof mine[0].fine)) << "frame " << f;
        }
        // Every other packet goes with its second frame in 6 dB steps: the decoders run it again.
        const bool fine[2] = {true, n % 4 != 0};
        atOnce.replayPacket(&mine[size_t(n)], fine, 2, false);
        waiting.replayPacket(&theirs[size_t(n)], fine, 2, false);
    }
    EXPECT_GT(refined, 16);
}

// The six channels' band powers taken together are each channel's own, to the last bit (the
// streams rest on it), over spectra from silence to full scale.
TEST(CueRefinementTest, SixBandPowersAtOnceAreEachChannelsOwn) {
    ErbPartition bands;
    ASSERT_TRUE(velmora::makeCueBands(kRate, bands));
    std::vector<float> re(6 * kErbBins), im(6 * kErbBins);
    uint32_t state = 12345;
    for (size_t i = 0; i < re.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const float scale = std::pow(10.0f, float(state >> 24) / 255.0f * 9.0f - 4.0f);
        re[i] = scale * (float(state & 0xFFFF) / 32768.0f - 1.0f);
        im[i] = i % 7 == 0 ? 0.0f : scale * (float((state >> 8) & 0xFFFF) / 32768.0f - 1.0f);
    }
    float together[6][kCueBands], alone[kCueBands];
    const float* r[6];
    const float* m[6];
    float* out[6];
    for (int c = 0; c < 6; ++c) r[c] = &re[size_t(c) * kErbBins], m[c] = &im[size_t(c) * kErbBins], out[c] = together[c];
    bandPowers(r, m, bands, out);
    for (int c = 0; c < 6; ++c) {
        bandPowers(r[c], m[c], bands, alone);
        EXPECT_EQ(std::memcmp(alone, together[c], sizeof alone), 0) << "channel " << c;
    }
}

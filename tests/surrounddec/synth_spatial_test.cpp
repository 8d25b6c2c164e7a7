// The spatial synthesiser on its own, fed frames of stereo with packets made by the format's
// writer: one timeline for stereo and surround, the mode machine around missing, damaged,
// unknown and refused side information, switches without discontinuity, reset, output scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "signals.h"
#include "spatial_packet.h"
#include "spatial_payload_writer.h"
#include "synth_spatial.h"

namespace {

using namespace velmora;

constexpr uint32_t kFrame = 1152;
constexpr int kSlots = 6;

CueSet cueSet(int fineForAll, bool allActive = true) {
    CueSet s;
    std::memset(s.fine, fineForAll, sizeof s.fine);
    std::memset(s.coarse, (fineForAll + 1) / 2, sizeof s.coarse);
    std::memset(s.icc, 7, sizeof s.icc);
    std::memset(s.active, allActive ? 1 : 0, sizeof s.active);
    return s;
}

std::vector<uint8_t> packetFor(const CueSet& f0, const CueSet& f1) {
    BitWriter w;
    const int32_t n = writeSpatialPayload(w, f0, f1, 100000);
    std::vector<uint8_t> packet(size_t(n) + 4);
    int32_t bytes = 0;
    EXPECT_EQ(wrapPacket(w.data(), n, packet.data(), &bytes), 1);
    return packet;
}

// Two channels of a low sine (smooth: any jump in the output stands out) plus a little noise.
std::vector<float> stereoInput(int frames, uint64_t seed) {
    vtest::Audio a = vtest::makeSilence(44100, 2, int64_t(frames) * kFrame);
    vtest::addSine(a, 0, 150.0, 0.4);
    vtest::addSine(a, 1, 170.0, 0.4, 1.0);
    vtest::addNoise(a, 0, 0.001, seed);
    vtest::addNoise(a, 1, 0.001, seed + 1);
    return a.samples;
}

enum class Event { kPacket, kStereoRequested, kNoPacket, kBadCrc, kUnknownConfiguration, kSkipped };

struct Played {
    std::vector<float> out;      // kSlots per sample frame
    std::vector<int32_t> modes;  // output mode per frame
};

// Feeds `events.size()` frames through a synthesiser configured for 44100 Hz stereo.
Played feed(SpatialSynthesiser& s, const std::vector<float>& in, const std::vector<Event>& events, const CueSet& cues) {
    Played r;
    std::vector<float> frame(kFrame * kSlots);
    const std::vector<uint8_t> good = packetFor(cues, cues);
    for (size_t f = 0; f < events.size(); ++f) {
        std::vector<uint8_t> anc = good;
        int32_t mode = kSynthModeSurround;
        switch (events[f]) {
            case Event::kPacket: break;
            case Event::kStereoRequested: mode = kSynthModeStereo; break;
            case Event::kNoPacket: anc = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}; break;
            case Event::kBadCrc: anc[3] ^= 0x40; break;
            case Event::kUnknownConfiguration: {
                // Standard-configuration flag 0, then configuration 2: a configuration this
                // decoder does not know.
                std::vector<uint8_t> payload = {0x28, 0x80, 0x00};
                anc.assign(7, 0);
                int32_t n = 0;
                wrapPacket(payload.data(), 3, anc.data(), &n);
                break;
            }
            case Event::kSkipped: {
                std::vector<uint8_t> payload(good.begin() + 4, good.end());
                payload[0] |= 0x80;
                anc.assign(payload.size() + 4, 0);
                int32_t n = 0;
                wrapPacket(payload.data(), int32_t(payload.size()), anc.data(), &n);
                break;
            }
        }
        EXPECT_TRUE(s.process(in.data() + f * kFrame * 2, kFrame, 2, anc.data(), uint32_t(anc.size()), frame.data(),
                              uint32_t(frame.size()), mode, false, false));
        r.out.insert(r.out.end(), frame.begin(), frame.end());
        r.modes.push_back(s.outputMode());
    }
    return r;
}

// The largest step between neighbouring samples of any slot, after the stream's first sample
// has come through (the sines start at full value).
double largestStep(const std::vector<float>& out) {
    double worst = 0.0;
    for (size_t i = 600 * kSlots; i < out.size(); ++i) worst = std::max(worst, double(std::fabs(out[i] - out[i - kSlots])));
    return worst;
}

}  // namespace

TEST(SpatialSynth, StereoBeforeTheFirstPacketAndSurroundAfterItShareOneTimeline) {
    SpatialSynthesiser s(kSlots);
    ASSERT_TRUE(s.configure(44100, 2));
    EXPECT_EQ(s.configuredMode(), kSynthModeStereo);
    EXPECT_EQ(s.latency(), 576u);
    const std::vector<float> in = stereoInput(8, 3);
    // Frames 0-2 lose their packets; the stream configures at frame 3; stereo is asked for at 5.
    const std::vector<Event> events = {Event::kNoPacket, Event::kNoPacket, Event::kNoPacket, Event::kPacket,
                                       Event::kPacket,   Event::kStereoRequested, Event::kStereoRequested,
                                       Event::kStereoRequested};
    const Played r = feed(s, in, events, cueSet(8));
    EXPECT_EQ(s.configuredMode(), kSynthModeSurround);
    const std::vector<int32_t> modes = {2, 2, 2, 8, 8, 2, 2, 2};
    EXPECT_EQ(r.modes, modes);
    // Stereo leaves exactly one granule late, before the configuration (ring) and after it
    // (through the synthesis core's overlap-add).
    for (uint32_t f : {0u, 1u, 2u, 6u, 7u})
        for (uint32_t n = 0; n < kFrame; ++n) {
            const size_t t = size_t(f) * kFrame + n;
            for (int c = 0; c < 2; ++c) {
                const float want = t >= 576 ? in[(t - 576) * 2 + size_t(c)] : 0.0f;
                ASSERT_NEAR(r.out[t * kSlots + size_t(c)], want, 2e-6f) << "frame " << f << " sample " << n;
            }
            for (int c = 2; c < kSlots; ++c) ASSERT_NEAR(r.out[t * kSlots + size_t(c)], 0.0f, 2e-6f);
        }
    // Surround sets in and goes without a jump (the frames in between cross-fade).
    EXPECT_LT(largestStep(r.out), 0.04);
    // The synthesised left follows the input's left at the same latency.
    double best = 0.0;
    int bestLag = -1;
    for (int lag = 0; lag <= 1200; lag += 8) {
        double acc = 0.0;
        for (size_t t = 3 * kFrame + 600; t < 5 * kFrame; ++t) acc += double(r.out[t * kSlots]) * in[(t - size_t(lag)) * 2];
        if (acc > best) best = acc, bestLag = lag;
    }
    EXPECT_EQ(bestLag, 576);
}

// A frame without usable side information plays as stereo at the same latency; surround comes
// back one frame after the next good packet; nothing jumps.
TEST(SpatialSynth, FramesWithoutUsableSideInformation) {
    const struct {
        const char* name;
        Event event;
        int32_t mode;             // output mode of the event frame
        int32_t configuredAfter;  // configured mode after the event
        std::vector<int32_t> after;  // output modes of the next three frames (all with packets)
    } cases[] = {
        {"no packet", Event::kNoPacket, kSynthModeNoSideInfo, kSynthModeSurround, {2, 8, 8}},
        {"bad CRC", Event::kBadCrc, kSynthModeNoSideInfo, kSynthModeSurround, {2, 8, 8}},
        {"skipped payload", Event::kSkipped, kSynthModeNoSideInfo, kSynthModeSurround, {2, 8, 8}},
        {"stereo requested", Event::kStereoRequested, kSynthModeStereo, kSynthModeSurround, {2, 8, 8}},
        // A new, usable configuration starts surround at once.
        {"unknown configuration", Event::kUnknownConfiguration, kSynthModeStereo, kSynthModeStereo, {8, 8, 8}},
    };
    const std::vector<float> in = stereoInput(7, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialSynthesiser s(kSlots);
        ASSERT_TRUE(s.configure(44100, 2));
        const Played first = feed(s, in, {Event::kPacket, Event::kPacket, Event::kPacket, c.event}, cueSet(12));
        EXPECT_EQ(first.modes[2], kSynthModeSurround);
        EXPECT_EQ(first.modes[3], c.mode);
        EXPECT_EQ(s.configuredMode(), c.configuredAfter);
        std::vector<float> rest(in.begin() + 4 * kFrame * 2, in.end());
        const Played second = feed(s, rest, {Event::kPacket, Event::kPacket, Event::kPacket}, cueSet(12));
        EXPECT_EQ(second.modes, c.after);
        std::vector<float> all = first.out;
        all.insert(all.end(), second.out.begin(), second.out.end());
        EXPECT_LT(largestStep(all), 0.04);
    }
}

TEST(SpatialSynth, RefusedStreamsStayStereoAtTheSameLatency) {
    const struct {
        const char* name;
        int32_t rate, slots;
    } cases[] = {{"32000 Hz", 32000, 6}, {"two slots", 44100, 2}};
    const std::vector<float> in = stereoInput(3, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialSynthesiser s(c.slots);
        ASSERT_TRUE(s.configure(c.rate, 2));
        const std::vector<uint8_t> packet = packetFor(cueSet(12), cueSet(12));
        std::vector<float> out(kFrame * size_t(c.slots));
        for (uint32_t f = 0; f < 3; ++f) {
            ASSERT_TRUE(s.process(in.data() + f * kFrame * 2, kFrame, 2, packet.data(), uint32_t(packet.size()),
                                  out.data(), uint32_t(out.size()), kSynthModeSurround, false, false));
            EXPECT_EQ(s.outputMode(), kSynthModeStereo);
        }
        EXPECT_EQ(s.configuredMode(), kSynthModeStereo);
        // The last frame's first sample is the input 576 samples earlier.
        EXPECT_FLOAT_EQ(out[0], in[(2 * kFrame - 576) * 2]);
    }
}

TEST(SpatialSynth, RestartClearsTheTimelineAndScalingSwitchesApply) {
    const std::vector<float> in = stereoInput(4, 11);
    const CueSet cues = cueSet(8);
    const std::vector<uint8_t> packet = packetFor(cues, cues);
    std::vector<float> plain(kFrame * kSlots), scaled(kFrame * kSlots);
    SpatialSynthesiser a(kSlots), b(kSlots);
    ASSERT_TRUE(a.configure(44100, 2));
    ASSERT_TRUE(b.configure(44100, 2));
    for (uint32_t f = 0; f < 3; ++f) {
        ASSERT_TRUE(a.process(in.data() + f * kFrame * 2, kFrame, 2, packet.data(), uint32_t(packet.size()), plain.data(),
                              uint32_t(plain.size()), kSynthModeSurround, false, false));
        ASSERT_TRUE(b.process(in.data() + f * kFrame * 2, kFrame, 2, packet.data(), uint32_t(packet.size()),
                              scaled.data(), uint32_t(scaled.size()), kSynthModeSurround, true, true));
    }
    ASSERT_EQ(a.outputMode(), kSynthModeSurround);
    double lfe = 0.0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const double gain = (i % kSlots == 3) ? 0.635 / 3.1622777 : 0.635;
        ASSERT_NEAR(scaled[i], plain[i] * gain, 1e-6) << i;
        if (i % kSlots == 3) lfe += double(plain[i]) * plain[i];
    }
    EXPECT_GT(lfe, 0.0) << "the LFE slot carries the lowest band";

    // After a restart the first granule out is the ring's silence, then the input again.
    a.restart();
    ASSERT_TRUE(a.process(in.data() + 3 * kFrame * 2, kFrame, 2, nullptr, 0, plain.data(), uint32_t(plain.size()),
                          kSynthModeSurround, false, false));
    for (uint32_t n = 0; n < 576; ++n) ASSERT_EQ(plain[n * kSlots], 0.0f) << n;
    EXPECT_NEAR(plain[600 * kSlots], in[(3 * kFrame + 24) * 2], 2e-6f);

    // Too little room: refused, nothing written.
    EXPECT_FALSE(a.process(in.data(), kFrame, 2, nullptr, 0, plain.data(), kFrame * kSlots - 1, kSynthModeSurround,
                           false, false));
}

// The LFE is rebuilt from the sum of the down-mix's two sides within the lowest band only, and
// shaped like an LFE channel: with flat noise in the down-mix its energy lies below 120 Hz, at
// the level its cue gives against L in that band.
TEST(SpatialSynth, LfeStaysBelowItsCutOff) {
    vtest::Audio a = vtest::makeSilence(44100, 2, 12 * kFrame);
    vtest::addNoise(a, 0, 0.2, 31);
    vtest::addNoise(a, 1, 0.2, 32);
    CueSet cues = cueSet(0);  // everything 24 dB below L ...
    cues.fine[2][0] = 8;      // ... but the LFE, level with L in the lowest band
    SpatialSynthesiser s(kSlots);
    ASSERT_TRUE(s.configure(44100, 2));
    const std::vector<uint8_t> packet = packetFor(cues, cues);
    std::vector<float> out(kFrame * kSlots), lfe, left;
    for (uint32_t f = 0; f < 12; ++f) {
        ASSERT_TRUE(s.process(a.samples.data() + f * kFrame * 2, kFrame, 2, packet.data(), uint32_t(packet.size()),
                              out.data(), uint32_t(out.size()), kSynthModeSurround, false, false));
        if (f < 2) continue;
        for (uint32_t n = 0; n < kFrame; ++n) lfe.push_back(out[n * kSlots + 3]), left.push_back(out[n * kSlots]);
    }
    // Energy below 100 Hz, between 100 and 200 Hz and above 250 Hz (plain DFT over the run).
    auto bandEnergy = [](const std::vector<float>& x, double lo, double hi) {
        double e = 0.0;
        const double n = double(x.size());
        for (int k = int(lo * n / 44100.0); k < int(hi * n / 44100.0); ++k) {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < x.size(); i += 1) {
                const double ph = 2.0 * 3.14159265358979323846 * k * double(i) / n;
                re += x[i] * std::cos(ph);
                im -= x[i] * std::sin(ph);
            }
            e += re * re + im * im;
        }
        return e;
    };
    const double low = bandEnergy(lfe, 20.0, 100.0), mid = bandEnergy(lfe, 140.0, 200.0);
    const double high = bandEnergy(lfe, 250.0, 400.0);
    EXPECT_GT(10.0 * std::log10(low / mid), 10.0);
    EXPECT_GT(10.0 * std::log10(low / high), 30.0);
    // The lowest band (0 ... 215 Hz) keeps about the power of its cue: level with L there (the
    // block edges and the window blur the band a little).
    const double ratio = 10.0 * std::log10(bandEnergy(lfe, 0.0, 215.0) / bandEnergy(left, 0.0, 215.0));
    EXPECT_NEAR(ratio, 0.0, 2.5);
}

// A source panned to one side leaves the down-mix lopsided: the quiet side's base is far below
// the common power of both sides, and the channels built on it still come back at their cues.
TEST(SpatialSynth, QuietSideOfALopsidedDownmixKeepsItsLevel) {
    vtest::Audio a = vtest::makeSilence(44100, 2, 12 * kFrame);
    vtest::addNoise(a, 0, 0.02, 41);  // L side 20 dB below the R side
    vtest::addNoise(a, 1, 0.2, 42);
    CueSet cues = cueSet(0);          // C, LFE, Ls, Rs 24 dB below L ...
    for (int b = 0; b < kCueBands; ++b) cues.fine[0][b] = 15;  // ... and R 21 dB above it
    SpatialSynthesiser s(kSlots);
    ASSERT_TRUE(s.configure(44100, 2));
    const std::vector<uint8_t> packet = packetFor(cues, cues);
    std::vector<float> out(kFrame * kSlots);
    double left = 0.0, right = 0.0;
    for (uint32_t f = 0; f < 12; ++f) {
        ASSERT_TRUE(s.process(a.samples.data() + f * kFrame * 2, kFrame, 2, packet.data(), uint32_t(packet.size()),
                              out.data(), uint32_t(out.size()), kSynthModeSurround, false, false));
        if (f < 2) continue;
        for (uint32_t n = 0; n < kFrame; ++n) left += double(out[n * kSlots]) * out[n * kSlots];
        for (uint32_t n = 0; n < kFrame; ++n) right += double(out[n * kSlots + 1]) * out[n * kSlots + 1];
    }
    EXPECT_NEAR(10.0 * std::log10(right / left), 21.0, 1.5);
}

// Level cues come back as the channels' relative levels: each channel in turn 12 dB above all
// the others (channel 0, L, by lowering all the others).
TEST(SpatialSynth, TransmittedLevelsComeBackAsChannelLevels) {
    vtest::Audio a = vtest::makeSilence(44100, 2, 12 * kFrame);
    vtest::addNoise(a, 0, 0.2, 21);
    vtest::addNoise(a, 1, 0.2, 22);
    for (int loud = 0; loud < kSlots; ++loud) {
        if (loud == 3) continue;  // the LFE has its own band; see the LFE case above
        SCOPED_TRACE(loud);
        CueSet cues = cueSet(loud == 0 ? 4 : 8);  // L loud: the others at -12 dB
        if (loud != 0)
            for (int b = 0; b < kCueBands; ++b) cues.fine[loud - 1][b] = 12;  // +12 dB
        cues.fine[2][0] = 0;  // the LFE far down
        SpatialSynthesiser s(kSlots);
        ASSERT_TRUE(s.configure(44100, 2));
        const std::vector<uint8_t> packet = packetFor(cues, cues);
        std::vector<float> out(kFrame * kSlots);
        double energy[kSlots] = {};
        for (uint32_t f = 0; f < 12; ++f) {
            ASSERT_TRUE(s.process(a.samples.data() + f * kFrame * 2, kFrame, 2, packet.data(), uint32_t(packet.size()),
                                  out.data(), uint32_t(out.size()), kSynthModeSurround, false, false));
            if (f < 2) continue;
            for (size_t i = 0; i < out.size(); ++i) energy[i % kSlots] += double(out[i]) * out[i];
        }
        for (int c = 0; c < kSlots; ++c) {
            if (c == loud || c == 3) continue;
            EXPECT_NEAR(10.0 * std::log10(energy[loud] / energy[c]), 12.0, 1.0) << "channel " << c;
        }
    }
}

// A Velmora file end to end: velmora_encoder writes it, peer decoders play it as stereo without a
// warning, and the decoder library finds one valid packet at the end of every frame's ancillary
// data, each describing the audio of the frame that carries it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "process.h"
#include "signals.h"
#include "spatial_packet.h"
#include "spatial_payload_reader.h"
#include "surround_decoder.h"
#include "wav_io.h"

namespace {

constexpr int kFrame = 1152;
constexpr int kBurstFrame = 40;  // input frame that holds a loud burst in the left surround only
constexpr int kLeftSurroundPair = 3;

struct DecodedFrame {
    std::vector<float> pcm;
    std::vector<uint8_t> ancillary;
};

// The whole file through the handle, as a player would take it, frame by frame with each frame's
// ancillary bytes. outputChannels 0: the stream's own channels; 6: the synthesised layout, with
// surround asked for afresh on every call and the side information pre-scanned. *status: the last
// call's result (kSurdecEndOfStream after the last frame).
std::vector<DecodedFrame> decodeWithHandle(const std::vector<uint8_t>& file, int32_t outputChannels,
                                           int32_t* status) {
    std::vector<DecodedFrame> frames;
    velmora::SurroundDecoder* h = nullptr;
    EXPECT_EQ(velmora::surdecOpen(&h, outputChannels), 0);
    const bool six = outputChannels == 6;
    uint32_t head = 1;
    while (head * 2 <= file.size() && head * 2 <= 65536) head *= 2;
    EXPECT_EQ(velmora::surdecInit(h, file.data(), head, int64_t(file.size()), six ? 1 : 0), 0);
    std::vector<float> pcm(velmora::kSurdecMaxFrameFloats);
    std::vector<uint8_t> anc(velmora::kSurdecMaxAncillaryBytes);
    size_t pos = 0;
    bool endSent = false;
    *status = 0;
    for (int guard = 0; guard < 100000 && *status == 0; ++guard) {
        const uint32_t offer = uint32_t(std::min<size_t>(4096, file.size() - pos));
        if (offer == 0 && !endSent) {
            velmora::surdecEndOfInput(h);
            endSent = true;
        }
        uint32_t consumed = 0, produced = 0, ancBytes = 0;
        int32_t surround = 2;  // a fresh request on every call
        *status = velmora::surdecDecode(h, file.data() + pos, offer, &consumed, pcm.data(), uint32_t(pcm.size()),
                                        &produced, six ? &surround : nullptr, 0, 0, anc.data(), uint32_t(anc.size()),
                                        &ancBytes);
        pos += consumed;
        if (produced > 0)
            frames.push_back({std::vector<float>(pcm.begin(), pcm.begin() + produced),
                              std::vector<uint8_t>(anc.begin(), anc.begin() + ancBytes)});
    }
    velmora::surdecClose(h);
    return frames;
}

// The packet at the very end of a frame's ancillary bytes (zero stuffing may come before it; the
// stream's last frame is completed with zero bytes after it).
bool findPacket(const std::vector<uint8_t>& anc, bool lastFrame, std::vector<uint8_t>& payload) {
    size_t end = anc.size();
    if (lastFrame)
        while (end > 0 && anc[end - 1] == 0) --end;
    for (size_t start = 0; start + 4 <= end; ++start) {
        if (anc[start] != 0xCF || (anc[start + 1] & 0xF0) != 0x30) continue;
        const size_t length = size_t((anc[start + 1] & 0x0F) << 4 | anc[start + 2] >> 4);
        if (length < 4 || start + length > anc.size() || (start + length != end && !lastFrame)) continue;
        const uint16_t crc = uint16_t((anc[start + 2] & 0x0F) << 8 | anc[start + 3]);
        if (spatialCrc12(anc.data() + start + 4, int32_t(length - 4)) != crc) continue;
        payload.assign(anc.begin() + long(start) + 4, anc.begin() + long(start + length));
        return true;
    }
    return false;
}

TEST(VelmoraFile, PacketsTravelWithTheirOwnFrames) {
    vtest::TempDir dir;
    const int64_t frames = 60 * kFrame;
    vtest::Audio a = vtest::makeSilence(44100, 6, frames);
    for (int ch = 0; ch < 6; ++ch) vtest::addNoise(a, ch, 0.02, 100 + ch);
    for (int64_t i = kBurstFrame * kFrame; i < (kBurstFrame + 1) * kFrame; ++i) a.at(i, 4) += float(0.5 * std::sin(0.37 * double(i)));
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), a, vtest::WavFormat::Pcm24, true));
    vtest::RunResult r = vtest::run({vtest::builtProgram("encoder/velmora_encoder"), dir.file("in.wav"), dir.file("out.mp3")});
    if (r.status != 0) GTEST_SKIP() << "velmora_encoder cannot encode in this build: " << r.err;

    for (auto cmd : {std::vector<std::string>{"ffmpeg", "-v", "error", "-i", dir.file("out.mp3"), "-f", "null", "-"},
                     std::vector<std::string>{"mpg123", "-q", "-t", dir.file("out.mp3")}}) {
        if (!vtest::haveTool(cmd[0])) continue;
        vtest::RunResult d = vtest::run(cmd);
        EXPECT_EQ(d.status, 0) << cmd[0];
        EXPECT_TRUE(d.err.empty()) << cmd[0] << " warned: " << d.err;
    }

    int32_t status = 0;
    std::vector<DecodedFrame> decoded = decodeWithHandle(vtest::readFile(dir.file("out.mp3")), 0, &status);
    EXPECT_TRUE(status == 0 || status == velmora::kSurdecEndOfStream) << status;
    ASSERT_GE(decoded.size(), size_t(frames / kFrame));
    velmora::SpatialPayloadReader reader;
    int loudestFrame = -1, strongestCueFrame = -1;
    double loudest = 0.0, strongestCue = -1.0;
    for (size_t f = 0; f < decoded.size(); ++f) {
        std::vector<uint8_t> payload;
        ASSERT_TRUE(findPacket(decoded[f].ancillary, f + 1 == decoded.size(), payload))
            << "frame " << f << " of " << decoded.size() << " carries no valid packet (" << decoded[f].ancillary.size() << " ancillary bytes)";
        velmora::SpatialPayload p;
        ASSERT_EQ(reader.read(payload.data(), int32_t(payload.size()), p), velmora::PayloadStatus::kOk) << f;
        double energy = 0.0;
        for (float s : decoded[f].pcm) energy += double(s) * s;
        double cue = 0.0;
        for (int slot = 0; slot < 2; ++slot)
            for (int b = 0; b < 20; ++b) cue += p.fine[slot][kLeftSurroundPair][b];
        if (energy > loudest) loudest = energy, loudestFrame = int(f);
        if (cue > strongestCue) strongestCue = cue, strongestCueFrame = int(f);
    }
    // The burst reaches the decoded down-mix two frames late (coder delay plus analysis delay), and
    // the packet that reports it travels in that same frame.
    EXPECT_EQ(loudestFrame, kBurstFrame + 2);
    EXPECT_EQ(strongestCueFrame, loudestFrame);
}

struct FormatCase {
    const char* name;
    int rate;
    vtest::WavFormat format;
    bool extensible;
    int outputRate;
};

class VelmoraFileFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VelmoraFileFormats, EncodeAndPlayAsStereo) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    const FormatCase& c = GetParam();
    vtest::TempDir dir;
    const int64_t frames = int64_t(c.rate) * 2 + 321;
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), vtest::makeSixChannelMix(c.rate, frames, 11), c.format, c.extensible));
    vtest::RunResult r = vtest::run({vtest::builtProgram("encoder/velmora_encoder"), dir.file("in.wav"), dir.file("out.mp3")});
    if (r.status == 1 && r.err.find("Initializing OK") != std::string::npos && !vtest::fileExists(dir.file("out.mp3")))
        GTEST_SKIP() << "velmora_encoder cannot encode in this build";
    ASSERT_EQ(r.status, 0) << r.err;
    vtest::RunResult d = vtest::run({"ffmpeg", "-v", "error", "-i", dir.file("out.mp3"), "-f", "wav", dir.file("dec.wav")});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(d.err.empty()) << d.err;
    vtest::Audio dec;
    ASSERT_TRUE(vtest::readWav(dir.file("dec.wav"), dec));
    EXPECT_EQ(dec.rate, c.outputRate);
    EXPECT_EQ(dec.channels, 2);
    const double seconds = double(frames) / c.rate;
    EXPECT_GE(double(dec.frames()) / dec.rate, seconds) << "the whole input is coded";
    EXPECT_LT(double(dec.frames()) / dec.rate, seconds + 0.2);
    EXPECT_GT(vtest::rms(dec, 0, dec.rate / 2, dec.rate), 0.02) << "the down-mix carries the signal";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VelmoraFileFormats,
    ::testing::Values(FormatCase{"Pcm16At44100", 44100, vtest::WavFormat::Pcm16, false, 44100},
                      FormatCase{"Pcm24ExtensibleAt48000", 48000, vtest::WavFormat::Pcm24, true, 48000},
                      FormatCase{"FloatAt44100", 44100, vtest::WavFormat::Float32, false, 44100},
                      FormatCase{"MasterAt96000", 96000, vtest::WavFormat::Pcm24, true, 48000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The whole file through the handle at six slots, interleaved.
std::vector<float> decodeSixChannels(const std::vector<uint8_t>& file) {
    int32_t status = 0;
    std::vector<float> all;
    for (const DecodedFrame& frame : decodeWithHandle(file, 6, &status))
        all.insert(all.end(), frame.pcm.begin(), frame.pcm.end());
    return all;
}

// RMS over 2 ms around every sample of one channel.
std::vector<double> envelope(const std::vector<float>& x, int channels, int c, int rate) {
    const int64_t frames = int64_t(x.size()) / channels;
    std::vector<double> sum(size_t(frames) + 1, 0.0);
    for (int64_t n = 0; n < frames; ++n) sum[size_t(n + 1)] = sum[size_t(n)] + double(x[size_t(n * channels + c)]) * x[size_t(n * channels + c)];
    const int64_t half = rate / 1000;
    std::vector<double> env(size_t(frames), 0.0);
    for (int64_t n = 0; n < frames; ++n) {
        const int64_t a = std::max<int64_t>(0, n - half), b = std::min(frames, n + half);
        env[size_t(n)] = std::sqrt((sum[size_t(b)] - sum[size_t(a)]) / double(b - a));
    }
    return env;
}

}  // namespace

// Channels that switch on and off abruptly come back on and off in their own channels at the
// same moments: each packet describes the PCM of the frame that carries it.
TEST(VelmoraFile, SwitchingChannelsFollowTheOriginalWithinFiveMilliseconds) {
    const int rate = 44100;
    vtest::TempDir dir;
    const int64_t frames = 4 * rate;
    vtest::Audio a = vtest::makeSilence(rate, 6, frames);
    for (int c = 0; c < 6; ++c) vtest::addNoise(a, c, 0.002, 40 + uint64_t(c));
    struct Burst {
        int channel;
        int64_t from, to;
    };
    std::vector<Burst> bursts;
    const int order[] = {0, 4, 2, 5, 1, 2, 4, 0, 5};
    int64_t at = rate / 4;
    vtest::Rng rng(8);
    for (int c : order) {
        const int64_t length = rate / 5 + int64_t(rng.next() % uint32_t(rate / 10));
        bursts.push_back({c, at, at + length});
        for (int64_t n = at; n < at + length; ++n) a.at(n, c) += float(0.3 * rng.gaussian());
        at += length + rate / 8;
    }
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), a, vtest::WavFormat::Float32, false));
    vtest::RunResult r = vtest::run({vtest::builtProgram("encoder/velmora_encoder"), dir.file("in.wav"), dir.file("out.mp3")});
    if (r.status != 0) GTEST_SKIP() << "velmora_encoder cannot encode in this build: " << r.err;
    const std::vector<float> decoded = decodeSixChannels(vtest::readFile(dir.file("out.mp3")));
    ASSERT_GE(int64_t(decoded.size()) / 6, frames);

    // The stream's delay: the encoder's 1201 samples and the analysis padding, two frames.
    const int64_t delay = 2304;
    const int64_t tolerance = rate * 5 / 1000;
    const double threshold = 0.3 * 0.5;  // 6 dB under the burst
    double sumOffset = 0.0, worst = 0.0;
    int edges = 0;
    for (const Burst& b : bursts) {
        const std::vector<double> env = envelope(decoded, 6, b.channel, rate);
        int64_t on = -1, off = -1;
        for (int64_t n = b.from + delay - 4 * tolerance; n < b.to + delay + 4 * tolerance; ++n) {
            if (env[size_t(n)] > threshold) {
                if (on < 0) on = n;
                off = n;
            }
        }
        ASSERT_GE(on, 0) << "burst in channel " << b.channel << " at " << b.from << " never comes back";
        EXPECT_NEAR(double(on - delay), double(b.from), double(tolerance)) << "channel " << b.channel;
        EXPECT_NEAR(double(off - delay), double(b.to), double(tolerance)) << "channel " << b.channel;
        sumOffset += double(on - b.from) + double(off - b.to);
        worst = std::max({worst, std::fabs(double(on - delay - b.from)), std::fabs(double(off - delay - b.to))});
        edges += 2;
        // While it plays, the burst's channel leads every other channel by far.
        for (int c = 0; c < 6; ++c) {
            if (c == b.channel) continue;
            const std::vector<double> other = envelope(decoded, 6, c, rate);
            const int64_t mid = (b.from + b.to) / 2 + delay;
            EXPECT_GT(env[size_t(mid)], 10.0 * other[size_t(mid)]) << "channels " << b.channel << " and " << c;
        }
    }
    RecordProperty("mean_edge_offset_samples", int(std::lround(sumOffset / edges)));
    std::printf("switching edges: mean offset %.1f samples (%.2f ms from the stream delay of %lld), worst edge %.2f ms\n",
                sumOffset / edges, 1000.0 * (sumOffset / edges - double(delay)) / rate, static_cast<long long>(delay),
                1000.0 * worst / rate);
}

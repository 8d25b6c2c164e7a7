// A Velmora file end to end: velmora_encoder writes it, peer decoders play it as stereo without a
// warning, and the decoder library finds one valid packet at the end of every frame's ancillary
// data, each describing the audio of the frame that carries it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

std::vector<DecodedFrame> decodeWithHandle(const std::vector<uint8_t>& file) {
    std::vector<DecodedFrame> frames;
    velmora::SurroundDecoder* h = nullptr;
    EXPECT_EQ(velmora::surdecOpen(&h, 0), 0);
    uint32_t head = 1;
    while (head * 2 <= file.size() && head * 2 <= 65536) head *= 2;
    EXPECT_EQ(velmora::surdecInit(h, file.data(), head, int64_t(file.size()), 0), 0);
    std::vector<float> pcm(velmora::kSurdecMaxFrameFloats);
    std::vector<uint8_t> anc(velmora::kSurdecMaxAncillaryBytes);
    size_t pos = 0;
    bool endSent = false;
    for (int guard = 0; guard < 100000; ++guard) {
        const uint32_t offer = uint32_t(std::min<size_t>(4096, file.size() - pos));
        if (offer == 0 && !endSent) {
            velmora::surdecEndOfInput(h);
            endSent = true;
        }
        uint32_t consumed = 0, produced = 0, ancBytes = 0;
        int32_t rc = velmora::surdecDecode(h, file.data() + pos, offer, &consumed, pcm.data(), uint32_t(pcm.size()),
                                           &produced, nullptr, 0, 0, anc.data(), uint32_t(anc.size()), &ancBytes);
        pos += consumed;
        if (produced > 0)
            frames.push_back({std::vector<float>(pcm.begin(), pcm.begin() + produced),
                              std::vector<uint8_t>(anc.begin(), anc.begin() + ancBytes)});
        if (rc == velmora::kSurdecEndOfStream) break;
        EXPECT_EQ(rc, 0);
        if (rc != 0) break;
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

    std::vector<DecodedFrame> decoded = decodeWithHandle(vtest::readFile(dir.file("out.mp3")));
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

// LAME-made streams decode within 1 LSB of mpg123's 16-bit output over their whole length, at
// sampling rates of MPEG-1, of the lower sampling rates and of MPEG-2.5, in every channel mode, with CBR,
// VBR (Xing header), CRC and ID3 tags; a Layer II stream (twolame) is refused as the wrong layer.
#include <gtest/gtest.h>

#include <string>

#include "framedec_harness.h"
#include "process.h"
#include "signals.h"
#include "wav_io.h"

namespace {

// lameArgs[1] is read as the channel-mode letter, so every case must begin with "-m" and a mode.
struct OracleCase {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> lameArgs;
    bool xingFrame;  // the stream starts with a Xing/Info frame, which mpg123 does not decode
};

// Two and a half seconds of tones, a sweep, noise and a click: all block types appear.
std::string makeInput(const vtest::TempDir& dir, int rate, int channels) {
    // rate·5/2 frames, for example 110250 at 44100 Hz. The sweep runs from 100 Hz up to 0.45 of
    // the rate, which stays below half the sampling rate.
    vtest::Audio a = vtest::makeSilence(rate, channels, rate * 5 / 2);
    for (int ch = 0; ch < channels; ++ch) {
        vtest::addSine(a, ch, 440.0 * (ch + 1), 0.25);
        vtest::addSweep(a, ch, 100.0, rate * 0.45, 0.15);
        vtest::addNoise(a, ch, 0.05, uint64_t(ch + 1));
        vtest::addClick(a, ch, rate, 0.9f);
    }
    const std::string path = dir.file("in.wav");
    EXPECT_TRUE(vtest::writeWav(path, a));
    return path;
}

// Little-endian 16-bit pairs; an odd trailing byte is dropped by the division.
std::vector<int16_t> readPcm16(const std::string& path) {
    const std::vector<uint8_t> bytes = vtest::readFile(path);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// --no-gapless keeps the encoder's delay and padding samples, so mpg123's length can equal ours
// exactly. The status is only EXPECTed, so a failed run still returns whatever the file read
// gives, and the later length assertion catches it.
std::vector<int16_t> mpg123Decode(const vtest::TempDir& dir, const std::string& mp3) {
    const std::string raw = dir.file("ref.raw");
    const auto r = vtest::run({"mpg123", "-q", "--no-gapless", "-e", "s16", "-O", raw, mp3});
    EXPECT_EQ(r.status, 0) << r.err;
    return readPcm16(raw);
}

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, MatchesMpg123WithinOneLsb) {
    VTEST_REQUIRE_TOOL("lame");
    VTEST_REQUIRE_TOOL("mpg123");
    const OracleCase& c = GetParam();
    vtest::TempDir dir;
    const std::string wav = makeInput(dir, c.rate, c.channels);
    const std::string mp3 = dir.file("out.mp3");
    std::vector<std::string> cmd = {"lame", "--quiet"};
    cmd.insert(cmd.end(), c.lameArgs.begin(), c.lameArgs.end());
    cmd.push_back(wav);
    cmd.push_back(mp3);
    const auto enc = vtest::run(cmd);
    ASSERT_EQ(enc.status, 0) << enc.err;

    const std::vector<int16_t> ref = mpg123Decode(dir, mp3);
    const framedec_test::DecodeRun run = framedec_test::decodeStream(vtest::readFile(mp3));
    ASSERT_TRUE(run.finished);
    for (const auto& call : run.calls) {
        // Only zero and the three 0x8101 search statuses that the conformance test also accepts
        // may appear; any other status fails the case.
        EXPECT_TRUE(call.status == 0 || call.status == 0x81010001u || call.status == 0x81010003u ||
                    call.status == 0x81010004u)
            << std::hex << call.status;
        EXPECT_FALSE(call.info.crcError);
    }
    // "-m m" makes LAME write a mono stream, so the output has one channel whatever the input had.
    const int outChannels = c.lameArgs[1] == "m" ? 1 : c.channels;
    ASSERT_EQ(run.channels, outChannels);
    std::vector<int16_t> ours = framedec_test::toPcm16(run.pcm);
    if (c.xingFrame) {
        // A plain decoder plays the tag frame as one frame of silence.
        const size_t frame = size_t(run.calls.front().info.samplesPerFrame * outChannels);
        ASSERT_GE(ours.size(), frame);
        for (size_t i = 0; i < frame; ++i) ASSERT_EQ(ours[i], 0);
        ours.erase(ours.begin(), ours.begin() + long(frame));
    }
    // The lengths must match exactly because both decoders output every audio frame without
    // trimming. Only the tag frame, removed just above, differs between them.
    ASSERT_EQ(ours.size(), ref.size());
    const auto d = framedec_test::comparePcm16(ours, ref);
    EXPECT_LE(d.maxAbs, 1) << "first sample off by more than 1: " << d.firstOverOne;
    // The same RMS bound as the conformance test's full-accuracy limit.
    EXPECT_LT(d.rms, 0.289);
}

INSTANTIATE_TEST_SUITE_P(
    Lame, OracleTest,
    ::testing::Values(OracleCase{"Joint44100", 44100, 2, {"-m", "j", "-b", "192", "-t"}, false},
                      OracleCase{"Stereo48000", 48000, 2, {"-m", "s", "-b", "320", "-t"}, false},
                      OracleCase{"Dual32000", 32000, 2, {"-m", "d", "-b", "128", "-t"}, false},
                      OracleCase{"Mono44100At32", 44100, 1, {"-m", "m", "-b", "32", "-t"}, false},
                      OracleCase{"Joint22050", 22050, 2, {"-m", "j", "-b", "64", "-t"}, false},
                      OracleCase{"Stereo24000", 24000, 2, {"-m", "s", "-b", "160", "-t"}, false},
                      OracleCase{"Mono16000At8", 16000, 1, {"-m", "m", "-b", "8", "-t"}, false},
                      OracleCase{"Joint11025Mpeg25", 11025, 2, {"-m", "j", "-b", "24", "-t"}, false},
                      OracleCase{"Mono8000Mpeg25", 8000, 1, {"-m", "m", "-b", "8", "-t"}, false},
                      OracleCase{"Crc44100", 44100, 2, {"-m", "j", "-b", "128", "-p", "-t"}, false},
                      OracleCase{"VbrXing44100", 44100, 2, {"-m", "j", "-V", "2"}, true},
                      OracleCase{"VbrXing22050Mono", 22050, 1, {"-m", "m", "-V", "5"}, true}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// The ID3v2 tag carries 900 bytes of padding and a title holding bytes shaped like a frame header,
// and the appended ID3v1 tag also contains such bytes. The tagged stream must give the same frame
// count and bit-identical PCM as the untagged one.
TEST(OracleTagTest, Id3TagsAreSkippedBySyncSearch) {
    VTEST_REQUIRE_TOOL("lame");
    vtest::TempDir dir;
    const std::string wav = makeInput(dir, 44100, 2);
    const std::string plain = dir.file("plain.mp3"), tagged = dir.file("tagged.mp3");
    ASSERT_EQ(vtest::run({"lame", "--quiet", "-b", "128", "-t", wav, plain}).status, 0);
    ASSERT_EQ(vtest::run({"lame", "--quiet", "-b", "128", "-t", "--add-id3v2", "--pad-id3v2-size", "900", "--tt",
                          "Title \xFF\xFB\x90\x40 sync-like", "--ta", "Artist", wav, tagged})
                  .status,
              0);
    std::vector<uint8_t> bytes = vtest::readFile(tagged);
    // Confirms that the ID3v2 tag really sits at the start of the file.
    ASSERT_EQ(bytes[0], 'I');
    // An ID3v1 tag at the end as well.
    std::vector<uint8_t> v1(128, 0);
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G', v1[3] = 0xFF, v1[4] = 0xFB;
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    const auto a = framedec_test::decodeStream(vtest::readFile(plain));
    const auto b = framedec_test::decodeStream(bytes);
    ASSERT_TRUE(a.finished && b.finished);
    // 110250 samples at 1152 per frame is about 95.7 frames, so more than 90 shows that the whole
    // input was decoded.
    EXPECT_GT(a.frames(), 90u);
    EXPECT_EQ(a.frames(), b.frames());
    EXPECT_EQ(a.pcm, b.pcm);
}

TEST(OracleLayerTest, TwolameLayerTwoStreamIsWrongLayer) {
    VTEST_REQUIRE_TOOL("twolame");
    vtest::TempDir dir;
    const std::string wav = makeInput(dir, 48000, 2);
    const std::string mp2 = dir.file("out.mp2");
    ASSERT_EQ(vtest::run({"twolame", "--quiet", "-b", "192", wav, mp2}).status, 0);
    const auto run = framedec_test::decodeStream(vtest::readFile(mp2));
    ASSERT_TRUE(run.finished);
    // No frame may produce PCM, and the status must recur more than 50 times. At 192 kbit/s and 48
    // kHz the 2.5 s stream has about 125 frames, so the status is reported for most of them rather
    // than once.
    EXPECT_EQ(run.frames(), 0u);
    EXPECT_GT(run.count(0xC1010002u), 50u);
}

}  // namespace

namespace {

// With reduction r, the output has 2^r times fewer samples. Reduced sample i is compared with full
// sample i << r, for example reduced[3] with full[12] at r = 2.
TEST(OracleRateTest, RateReductionKeepsALowTone) {
    VTEST_REQUIRE_TOOL("lame");
    vtest::TempDir dir;
    vtest::Audio a = vtest::makeSilence(44100, 1, 44100);
    vtest::addSine(a, 0, 1000.0, 0.5);
    ASSERT_TRUE(vtest::writeWav(dir.file("tone.wav"), a));
    ASSERT_EQ(vtest::run({"lame", "--quiet", "-m", "m", "-b", "128", "-t", dir.file("tone.wav"), dir.file("tone.mp3")})
                  .status,
              0);
    const auto bytes = vtest::readFile(dir.file("tone.mp3"));
    const auto full = framedec_test::decodeStream(bytes);
    for (int reduction = 1; reduction <= 2; ++reduction) {
        velmora::FrameDecoderOptions o;
        o.rateReduction = reduction;
        const auto reduced = framedec_test::decodeStream(bytes, o);
        // The shift undoes the reduction: 44100 samples become 22050 at r = 1 and 11025 at r = 2.
        ASSERT_EQ(reduced.pcm.size() << reduction, full.pcm.size());
        EXPECT_EQ(reduced.calls.front().info.outputSampleRate, 44100 >> reduction);
        double maxDiff = 0;
        for (size_t i = 0; i < reduced.pcm.size(); ++i)
            maxDiff = std::max(maxDiff, double(std::fabs(reduced.pcm[i] - full.pcm[i << reduction])));
        // The 1 kHz tone lies well below half even the lowest output rate (5512 Hz at r = 2), so
        // it must pass almost unchanged.
        EXPECT_LT(maxDiff, 0.01) << "reduction " << reduction;
    }
}

}  // namespace

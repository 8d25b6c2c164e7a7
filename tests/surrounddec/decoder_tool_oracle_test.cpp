// velmora_decoder end to end on LAME-made streams against mpg123: same length, channels and
// rate, samples within 1 LSB at 16 bits; the six-slot layout carries the stream in its first
// slots and silence elsewhere; float output agrees too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder_tool_support.h"
#include "process.h"
#include "signals.h"
#include "surround_decoder.h"
#include "wav_io.h"

namespace {

// One LAME setting per test case; `name` becomes the test's parameter name through the lambda at
// the end of the instantiation, and `lameOptions` go between "lame --quiet" and the input and
// output paths.
struct Stream {
    const char* name;
    int rate, channels;
    std::vector<std::string> lameOptions;
};

// Interleaved `a` has `slotsA` samples per frame, and only its first `channels` are compared with
// `b`, over the shorter of the two lengths, so the frame counts are checked on their own. Scaling
// by 32768 makes 1.0 one 16-bit LSB: a difference of 0.0001 gives about 3.3. If either input is
// empty, the result is 0.
double maxDifferenceLsb(const vtest::Audio& a, int slotsA, const vtest::Audio& b, int channels) {
    double worst = 0.0;
    const int64_t frames = std::min(a.frames(), b.frames());
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            worst = std::max(worst, std::fabs(double(a.samples[size_t(f * slotsA + c)]) - b.at(f, c)) * 32768.0);
    return worst;
}

class DecoderToolOracle : public ::testing::TestWithParam<Stream> {};

TEST_P(DecoderToolOracle, MatchesMpg123) {
    VTEST_REQUIRE_DECODER_TOOL();
    VTEST_REQUIRE_TOOL("lame");
    VTEST_REQUIRE_TOOL("mpg123");
    const Stream& s = GetParam();
    vtest::TempDir dir;
    // The signal runs 6/5 of a second (44100 gives 52920 frames). Channel 0 gets a sine and noise,
    // and a stereo stream also gets a sweep in channel 1.
    vtest::Audio in = vtest::makeSilence(s.rate, s.channels, s.rate * 6 / 5);
    vtest::addSine(in, 0, 440.0, 0.3);
    vtest::addNoise(in, 0, 0.05, 7);
    if (s.channels == 2) vtest::addSweep(in, 1, 100.0, 8000.0, 0.3);
    // writeWav's default format, 16-bit PCM, is the input LAME reads.
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), in));
    std::vector<std::string> lame = {"lame", "--quiet"};
    lame.insert(lame.end(), s.lameOptions.begin(), s.lameOptions.end());
    lame.insert(lame.end(), {dir.file("in.wav"), dir.file("in.mp3")});
    ASSERT_EQ(vtest::run(lame).status, 0);
    // --no-gapless: the full decoded length, as a plain decoder gives it.
    ASSERT_EQ(vtest::run({"mpg123", "-q", "--no-gapless", "-w", dir.file("ref.wav"), dir.file("in.mp3")}).status, 0);
    vtest::Audio ref;
    ASSERT_TRUE(vtest::readWav(dir.file("ref.wav"), ref));
    ASSERT_GT(ref.frames(), 0);

    // The handle's stream information from the file's first bytes: the length of what mpg123
    // decodes (LAME's encoder delay and padding included) to within a frame.
    {
        const std::vector<uint8_t> file = vtest::readFile(dir.file("in.mp3"));
        // This takes the largest power of two up to 8192 that still fits in the file (a 5000-byte
        // file gives 4096), so the handle sees only a prefix while being told the whole size.
        uint32_t first = 8192;
        while (first > file.size()) first /= 2;
        velmora::SurroundDecoder* h = nullptr;
        // Six output slots are asked for, which the info must report back as outputChannels.
        ASSERT_EQ(velmora::surdecOpen(&h, 6), velmora::kSurdecOk);
        ASSERT_EQ(velmora::surdecInit(h, file.data(), first, int64_t(file.size()), 1), velmora::kSurdecOk);
        velmora::SurdecInfo info;
        ASSERT_EQ(velmora::surdecInformation(h, &info), velmora::kSurdecOk);
        EXPECT_EQ(info.sampleRate, s.rate);
        EXPECT_EQ(info.streamChannels, s.channels);
        EXPECT_EQ(info.outputChannels, 6);
        EXPECT_EQ(info.surroundPresent, 0);
        const double decodedMs = 1000.0 * double(ref.frames()) / ref.rate;
        // The tolerance is one 1152-sample frame in milliseconds plus 1 ms: at 44100 Hz about 26.1
        // + 1 = 27.1 ms, and at 22050 Hz about 52.2 + 1 ms.
        EXPECT_NEAR(info.lengthMs, decodedMs, 1152000.0 / s.rate + 1.0);
        // Seeking to 50 must land within a tenth of the file size of its middle byte, e.g. 50000 ±
        // 10000 for a 100000-byte file.
        const int64_t half = velmora::surdecSeekOffset(h, 50.0f);
        EXPECT_NEAR(double(half), file.size() / 2.0, file.size() * 0.1);
        EXPECT_EQ(velmora::surdecClose(h), velmora::kSurdecOk);
    }

    // One run of the decoder tool: `slots` is the expected channel count, and `tag` is the WAV
    // format tag, 1 for PCM and 3 for IEEE float.
    struct Output {
        const char* file;
        std::vector<std::string> options;
        int slots;
        uint16_t tag, bits;
        double tolerance;  // LSB at 16 bits
    };
    // Without --stereo the tool writes six slots; with it, the stream's own channel count, so a
    // mono stream stays at one channel.
    const Output outputs[] = {
        {"stereo.wav", {"--stereo"}, s.channels, 1, 16, 1.0},
        {"six.wav", {}, 6, 1, 16, 1.0},
        {"float.wav", {"--stereo", "--float"}, s.channels, 3, 32, 1.0},
    };
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.file);
        std::vector<std::string> argv = {vtest::decoderTool(), dir.file("in.mp3"), dir.file(o.file)};
        argv.insert(argv.end(), o.options.begin(), o.options.end());
        const vtest::RunResult r = vtest::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        vtest::Audio got;
        vtest::WavFormatInfo format;
        ASSERT_TRUE(vtest::readWav(dir.file(o.file), got));
        ASSERT_TRUE(vtest::readWavFormat(dir.file(o.file), format));
        EXPECT_EQ(format.tag, o.tag);
        EXPECT_EQ(format.bits, o.bits);
        EXPECT_EQ(got.channels, o.slots);
        EXPECT_EQ(got.rate, ref.rate);
        EXPECT_EQ(got.frames(), ref.frames());
        // Only the stream's channels are compared, which must sit in the first slots of the
        // output.
        EXPECT_LE(maxDifferenceLsb(got, o.slots, ref, ref.channels), o.tolerance);
        // Slots past the stream's channels must be exactly silent; for --stereo output this loop
        // does nothing.
        for (int c = ref.channels; c < o.slots; ++c) EXPECT_EQ(vtest::peak(got, c), 0.0) << "slot " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lame, DecoderToolOracle,
    ::testing::Values(Stream{"stereo_44100_128k", 44100, 2, {"-t", "-b", "128"}},
                      Stream{"mono_44100_64k", 44100, 1, {"-t", "-b", "64"}},
                      Stream{"joint_48000_192k", 48000, 2, {"-t", "-m", "j", "-b", "192"}},
                      Stream{"stereo_32000_96k", 32000, 2, {"-t", "-m", "s", "-b", "96"}},
                      Stream{"mono_22050_32k", 22050, 1, {"-t", "-b", "32"}},
                      Stream{"xing_vbr_44100", 44100, 2, {"-V", "2"}},
                      Stream{"id3v2_tagged", 44100, 2, {"-t", "-b", "160", "--add-id3v2", "--tt", "Song"}}),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

// A Layer II stream is refused with the decoder's reason and no output.
TEST(DecoderToolOracleRefusal, LayerTwo) {
    VTEST_REQUIRE_DECODER_TOOL();
    VTEST_REQUIRE_TOOL("twolame");
    vtest::TempDir dir;
    // Half a second of stereo at 44100 Hz (22050 frames), with a sine in channel 0 only.
    vtest::Audio in = vtest::makeSilence(44100, 2, 44100 / 2);
    vtest::addSine(in, 0, 440.0, 0.3);
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), in));
    ASSERT_EQ(vtest::run({"twolame", "--quiet", dir.file("in.wav"), dir.file("in.mp2")}).status, 0);
    // The decoder must fail, name the wrong layer on stderr, and leave out.wav uncreated.
    const vtest::RunResult r = vtest::run({vtest::decoderTool(), dir.file("in.mp2"), dir.file("out.wav")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("wrong MPEG layer"), std::string::npos) << r.err;
    EXPECT_FALSE(vtest::fileExists(dir.file("out.wav")));
}

}  // namespace

namespace {

// A Velmora file decodes to six channels by default: each main channel comes back near its
// original level (the LFE in its own band), with a progress line on the way.
TEST(DecoderToolVelmora, SixChannelsNearTheirOriginalLevels) {
    VTEST_REQUIRE_DECODER_TOOL();
    const std::string encoder = vtest::builtProgram("encoder/velmora_encoder");
    // The test is skipped, not failed, when the encoder is not built.
    if (!vtest::fileExists(encoder)) GTEST_SKIP() << "velmora_encoder not built";
    vtest::TempDir dir;
    const int rate = 48000;
    const vtest::Audio in = vtest::makeSixChannelMix(rate, rate * 3, 4);
    ASSERT_TRUE(vtest::writeWav(dir.file("six.wav"), in));
    ASSERT_EQ(vtest::run({encoder, dir.file("six.wav"), dir.file("six.mp3")}).status, 0);
    // Integer and float output are checked in turn; the second run writes over the same out.wav.
    for (bool isFloat : {false, true}) {
        std::vector<std::string> argv = {vtest::decoderTool(), dir.file("six.mp3"), dir.file("out.wav")};
        if (isFloat) argv.push_back("--float");
        const vtest::RunResult r = vtest::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Decoding [100%]"), std::string::npos) << r.err;
        vtest::Audio got;
        vtest::WavFormatInfo format;
        ASSERT_TRUE(vtest::readWav(dir.file("out.wav"), got));
        ASSERT_TRUE(vtest::readWavFormat(dir.file("out.wav"), format));
        EXPECT_EQ(got.channels, 6);
        EXPECT_TRUE(format.extensible);
        // 0x3F sets the first six speaker bits of a WAVE_FORMAT_EXTENSIBLE channel mask.
        EXPECT_EQ(format.channelMask, 0x3Fu);
        EXPECT_EQ(format.bits, isFloat ? 32 : 16);
        // The stream runs 2304 samples behind the input (encoder delay and analysis padding).
        for (int c : {0, 1, 2, 4, 5}) {
            const double original = vtest::rms(in, c, rate / 2, 2 * rate);
            // The decoded window is the input's 0.5 s to 2 s window shifted by 2304 samples (48 ms
            // at 48000 Hz). Within ±3 dB means a level ratio between about 0.71 and 1.41.
            const double decoded = vtest::rms(got, c, rate / 2 + 2304, 2 * rate + 2304);
            EXPECT_NEAR(20.0 * std::log10(decoded / original), 0.0, 3.0) << "channel " << c;
        }
    }
}

}  // namespace

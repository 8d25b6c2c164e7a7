// velmora_mp3enc as a plain encoder: any rate converted to 44100 or 48000 Hz and aligned with the
// input as at the native rates, every sample format, pipes on both sides; velmora_decoder - -.
// mpg123 and ffmpeg are the judges.
#include <gtest/gtest.h>

#include <string>

#include "signals.h"
#include "tool_programs.h"
#include "wav_io.h"

namespace {

constexpr int kEncoderDelay = 1201;  // samples between the input and the decoded stream
constexpr int kFrame = 1152;

struct RateCase {
    const char* name;
    int rate, channels;
    vtest::WavFormat format;
    bool extensible;
    int outputRate;
};

class Mp3encRates : public ::testing::TestWithParam<RateCase> {};

// Through a pipe on both sides; mpg123 decodes the result without a complaint, at the chosen
// rate, as long as the input plus the encoder delay, a click where the input has it.
TEST_P(Mp3encRates, PipesAndKeepsTimeAtTheOutputRate) {
    TTEST_REQUIRE_PROGRAM("velmora_mp3enc");
    VTEST_REQUIRE_TOOL("mpg123");
    const RateCase& c = GetParam();
    vtest::TempDir dir;
    const int64_t frames = int64_t(c.rate) * 3 / 2 + 17;
    const int64_t click = int64_t(c.rate) * 7 / 10;
    vtest::Audio in = vtest::makeSilence(c.rate, c.channels, frames);
    for (int ch = 0; ch < c.channels; ++ch) {
        vtest::addSine(in, ch, 300.0 * (ch + 1), 0.05);
        vtest::addClick(in, ch, click, 0.9f);
    }
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), in, c.format, c.extensible));
    const vtest::RunResult r = ttest::shell("cat '" + dir.file("in.wav") + "' | '" + ttest::program("velmora_mp3enc") +
                                            "' - - | mpg123 -q -w '" + dir.file("out.wav") + "' -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("mpg123"), std::string::npos) << r.err;  // no decoder warnings
    const bool converted = r.err.find("Hz resampled to " + std::to_string(c.outputRate) + " Hz") != std::string::npos;
    EXPECT_EQ(converted, c.rate != c.outputRate) << r.err;
    vtest::Audio out;
    ASSERT_TRUE(vtest::readWav(dir.file("out.wav"), out));
    EXPECT_EQ(out.rate, c.outputRate);
    ASSERT_EQ(out.channels, c.channels);
    const int64_t expected = (frames * c.outputRate + c.rate / 2) / c.rate;
    EXPECT_GE(out.frames(), expected + kEncoderDelay);
    EXPECT_LT(out.frames(), expected + kEncoderDelay + 2 * kFrame);
    const int64_t clickOut = (click * c.outputRate + c.rate / 2) / c.rate;
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_NEAR(double(vtest::peakFrame(out, ch)), double(clickOut + kEncoderDelay), 1.0) << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Mp3encRates,
    ::testing::Values(RateCase{"r22050_pcm16_stereo", 22050, 2, vtest::WavFormat::Pcm16, false, 44100},
                      RateCase{"r96000_pcm24_stereo", 96000, 2, vtest::WavFormat::Pcm24, false, 48000},
                      RateCase{"r8000_pcm8_mono", 8000, 1, vtest::WavFormat::Pcm8, false, 48000},
                      RateCase{"r32000_float32_stereo", 32000, 2, vtest::WavFormat::Float32, false, 48000},
                      RateCase{"r11025_float64_mono", 11025, 1, vtest::WavFormat::Float64, true, 44100},
                      RateCase{"r44100_pcm32_extensible", 44100, 2, vtest::WavFormat::Pcm32, true, 44100},
                      RateCase{"r48000_pcm24_mono", 48000, 1, vtest::WavFormat::Pcm24, false, 48000},
                      // No whole number of input frames per output frame: the blocks vary.
                      RateCase{"r37800_pcm16_stereo", 37800, 2, vtest::WavFormat::Pcm16, false, 44100}),
    [](const auto& info) { return std::string(info.param.name); });

// A WAV written on a pipe declares no length (ffmpeg's way): read to the end of the data.
TEST(Mp3encPipes, ReadsAWavOfUnknownLengthToItsEnd) {
    TTEST_REQUIRE_PROGRAM("velmora_mp3enc");
    VTEST_REQUIRE_TOOL("ffmpeg");
    VTEST_REQUIRE_TOOL("mpg123");
    vtest::TempDir dir;
    const vtest::RunResult r =
        ttest::shell("ffmpeg -v error -f lavfi -i sine=f=500:r=44100:d=2 -ac 2 -f wav - | '" +
                     ttest::program("velmora_mp3enc") + "' -q - '" + dir.file("out.mp3") + "' && mpg123 -q -s '" +
                     dir.file("out.mp3") + "' | wc -c");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const long long samples = std::stoll(r.out) / 4;
    EXPECT_GE(samples, 88200 + kEncoderDelay);
    EXPECT_LT(samples, 88200 + kEncoderDelay + 2 * kFrame);
}

// velmora_decoder - -: the same samples as from files, a WAV of unknown length on the pipe.
TEST(DecoderPipes, StandardStreamsGiveTheFileResult) {
    TTEST_REQUIRE_PROGRAM("velmora_mp3enc");
    TTEST_REQUIRE_PROGRAM("velmora_decoder");
    VTEST_REQUIRE_TOOL("ffmpeg");
    vtest::TempDir dir;
    vtest::Audio in = vtest::makeSilence(48000, 2, 30000);
    vtest::addSine(in, 0, 700.0, 0.3);
    vtest::addNoise(in, 1, 0.1, 5);
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), in));
    ASSERT_EQ(vtest::run({ttest::program("velmora_mp3enc"), dir.file("in.wav"), dir.file("in.mp3")}).status, 0);
    const std::string decoder = ttest::program("velmora_decoder");
    for (const char* layout : {"--stereo", "--float"}) {
        ASSERT_EQ(vtest::run({decoder, dir.file("in.mp3"), dir.file("file.wav"), layout}).status, 0);
        const vtest::RunResult r = ttest::shell("cat '" + dir.file("in.mp3") + "' | '" + decoder + "' -q - - " + layout +
                                                " | cat > '" + dir.file("piped.wav") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<uint8_t> piped = vtest::readFile(dir.file("piped.wav"));
        ASSERT_GT(piped.size(), 8u);
        EXPECT_EQ(piped[4] & piped[5] & piped[6] & piped[7], 0xFF) << "RIFF size unknown on a pipe";
        // ffmpeg reads both; their samples agree exactly.
        for (const char* name : {"file", "piped"}) {
            const vtest::RunResult d = vtest::run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", dir.file(std::string(name) + ".wav"),
                                                   "-f", "f32le", "-acodec", "pcm_f32le", dir.file(std::string(name) + ".raw")});
            ASSERT_EQ(d.status, 0) << d.err;
        }
        const std::vector<uint8_t> a = vtest::readFile(dir.file("file.raw")), b = vtest::readFile(dir.file("piped.raw"));
        EXPECT_GT(a.size(), size_t(30000) * 2 * 4) << layout;
        EXPECT_TRUE(a == b) << layout << ": " << a.size() << " vs " << b.size() << " bytes";
    }
}

}  // namespace

// velmora_encoder as a user runs it: every message and exit status, the pre-scan's decisions,
// and the encoded result checked with ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "process.h"
#include "signals.h"
#include "wav_io.h"

namespace {

// Tail of the usage text, which follows "\nUsage: " and the program path on standard error.
const std::string kUsageTail =
    " Input.wav Output.mp3\n"
    "\n"
    "Input.wav:\n"
    "\tThis has to be a regular or extensible six channel wave file,\n"
    "\twith following channel sequence: \n"
    "\tLeft, Right, Center, LFE, Left Surround, Right Surround. \n"
    "Output.mp3:\n"
    "\tThe destination Velmora file name. \n"
    "\n";
const std::string kNoMultichannel = "\nNo Multichannel information could be found in inputfile.\n";
const std::string kWrongChannels = "Wrong input file, only 6 channel input allowed, sorry, exiting...\n";

// The built encoder program's path; it also appears in the usage text.
std::string encoderPath() { return vtest::builtProgram("encoder/velmora_encoder"); }

// Runs the program with input and output paths and captures its status, standard output and
// standard error.
vtest::RunResult encode(const std::string& in, const std::string& out) {
    return vtest::run({encoderPath(), in, out});
}

// Six channels with independent content: every block is genuine multichannel.
vtest::Audio genuine(int64_t frames, int rate = 44100) { return vtest::makeSixChannelMix(rate, frames, 7); }

// Stereo spread over six channels: only L and R carry signal.
vtest::Audio stereoOnly(int64_t frames) {
    // Six silent channels, with noise then added to channels 0 and 1 only.
    vtest::Audio a = vtest::makeSilence(44100, 6, frames);
    vtest::addNoise(a, 0, 0.3, 1);
    vtest::addNoise(a, 1, 0.3, 2);
    return a;
}

// The search restarts one past each match, so overlapping occurrences are counted too.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class EncoderProgram : public ::testing::Test {
protected:
    std::string writeInput(const vtest::Audio& a, const char* name = "in.wav",
                           vtest::WavFormat fmt = vtest::WavFormat::Pcm16) {
        std::string path = dir.file(name);
        // Files with more than two channels are written in the extensible format.
        EXPECT_TRUE(vtest::writeWav(path, a, fmt, a.channels > 2));
        return path;
    }
    vtest::TempDir dir;
};

TEST_F(EncoderProgram, UsageTextAndStatus) {
    for (std::vector<std::string> args : {std::vector<std::string>{encoderPath()},
                                          std::vector<std::string>{encoderPath(), dir.file("only.wav")}}) {
        vtest::RunResult r = vtest::run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << "nothing goes to standard output";
        const std::string expected = "\nUsage: " + encoderPath() + kUsageTail;
        ASSERT_GE(r.err.size(), expected.size());
        EXPECT_EQ(r.err.substr(r.err.size() - expected.size()), expected);
        // Standard error starts with the banner line.
        EXPECT_EQ(r.err.rfind("\n********** Velmora Encoder V4.0.0f (build ", 0), 0u) << r.err;
    }
}

// One refusal: the test name, the input maker (null means no input file is written), and the
// expected message.
struct RefusalCase {
    const char* name;
    vtest::Audio (*make)();
    const char* message;
};

class EncoderRefusal : public EncoderProgram, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EncoderRefusal, PrintsTheMessageFailsAndLeavesNoOutput) {
    const RefusalCase& c = GetParam();
    std::string in = dir.file("missing.wav");
    if (c.make) in = writeInput(c.make());
    const std::string out = dir.file("out.mp3");
    vtest::RunResult r = encode(in, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Encoding successful"), std::string::npos);
    // A refusal leaves no output file behind.
    EXPECT_FALSE(vtest::fileExists(out));
    EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderRefusal,
    ::testing::Values(
        RefusalCase{"MissingInput", nullptr, "Could not open input file\n"},
        RefusalCase{"Stereo",
                    [] {
                        vtest::Audio a = vtest::makeSilence(44100, 2, 30000);
                        vtest::addNoise(a, 0, 0.3, 1);
                        return a;
                    },
                    kWrongChannels.c_str()},
        RefusalCase{"FiveChannels", [] { return vtest::makeSilence(44100, 5, 30000); }, kWrongChannels.c_str()},
        // At most nine blocks never reach a decision.
        RefusalCase{"NineBlocks", [] { return genuine(10368); }, kNoMultichannel.c_str()},
        RefusalCase{"StereoSpreadOverSix", [] { return stereoOnly(40 * 1152); }, kNoMultichannel.c_str()},
        RefusalCase{"SurroundsCopyFronts",
                    [] {
                        vtest::Audio a = genuine(40 * 1152);
                        for (int64_t i = 0; i < a.frames(); ++i) {
                            // The surrounds are scaled copies of the fronts, so the six channels
                            // are not independent.
                            a.at(i, 4) = 0.5f * a.at(i, 0);
                            a.at(i, 5) = 0.5f * a.at(i, 1);
                        }
                        return a;
                    },
                    kNoMultichannel.c_str()},
        RefusalCase{"CentreIsLeftMinusRight",
                    [] {
                        vtest::Audio a = genuine(40 * 1152);
                        // The centre is derived from the fronts.
                        for (int64_t i = 0; i < a.frames(); ++i) a.at(i, 2) = 0.5f * (a.at(i, 0) - a.at(i, 1));
                        return a;
                    },
                    kNoMultichannel.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderProgram, TextFileIsNotAWaveFile) {
    const std::string in = dir.file("notes.wav");
    // Plain text that is not a wave file.
    vtest::writeFile(in, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    vtest::RunResult r = encode(in, dir.file("out.mp3"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not open input file\n"), std::string::npos) << r.err;
}

TEST_F(EncoderProgram, OutputInAMissingDirectory) {
    vtest::RunResult r = encode(writeInput(genuine(12 * 1152)), dir.file("no/such/dir/out.mp3"));
    EXPECT_EQ(r.status, 1);
    // The pre-scan finishes before the output is opened, so its success line comes first.
    EXPECT_NE(r.err.find("\rInitializing OK\nCould not open outputfile\n"), std::string::npos) << r.err;
}

TEST_F(EncoderProgram, OneDecisionFromAShortTenthBlock) {
    // 10369 frames: the tenth block holds one frame and the decision it completes is genuine.
    vtest::RunResult r = encode(writeInput(genuine(10369)), dir.file("out.mp3"));
    // Exactly one spinner step means exactly one decision; 10369 = 9 × 1152 + 1.
    EXPECT_EQ(countOf(r.err, "Initializing |\r"), 1) << r.err;
    EXPECT_NE(r.err.find("\rInitializing OK\n"), std::string::npos) << r.err;
}

TEST_F(EncoderProgram, SpinnerTurnsOncePerDecision) {
    // 80 stereo-like blocks: eight decisions, the seventh shows the backslash, then it starts over.
    vtest::RunResult r = encode(writeInput(stereoOnly(80 * 1152)), dir.file("out.mp3"));
    const std::string spins = "Initializing |\rInitializing /\rInitializing -\rInitializing |\r"
                              "Initializing /\rInitializing -\rInitializing \\\rInitializing |\r";
    // The spinner run must follow a newline and lead straight into the refusal message.
    EXPECT_NE(r.err.find("\n" + spins + kNoMultichannel), std::string::npos) << r.err;
}

TEST_F(EncoderProgram, ScanStopsOnceEnoughDecisionsAreGenuine) {
    // 150 blocks: 13 decisions expected; the first genuine one is 1/13 > 5 %, so the scan stops there.
    vtest::RunResult r = encode(writeInput(genuine(150 * 1152)), dir.file("out.mp3"));
    EXPECT_EQ(countOf(r.err, "Initializing "), 2) << r.err;  // one spinner step, then "Initializing OK"
    EXPECT_NE(r.err.find("\rInitializing OK\n"), std::string::npos);
}

TEST_F(EncoderProgram, StereoLikeMajorityAfterAGenuineDecisionIsEncodedWhole) {
    // 10 expected decisions; blocks 1-100 are stereo-like, blocks 101-110 genuine (the last one short):
    // the eleventh decision passes the scan with a stereo-like share of 1.0. The file is encoded whole.
    const int64_t frames = 126000;
    vtest::Audio a = stereoOnly(frames);
    vtest::Audio g = genuine(frames);
    // From frame 115200, the start of block 101, every channel carries genuine content.
    for (int64_t i = 100 * 1152; i < frames; ++i)
        for (int ch = 0; ch < 6; ++ch) a.at(i, ch) = g.at(i, ch);
    const std::string out = dir.file("out.mp3");
    vtest::RunResult r = encode(writeInput(a), out);
    ASSERT_EQ(r.status, 0) << r.err;
    // The rest of the test needs ffmpeg.
    VTEST_REQUIRE_TOOL("ffmpeg");
    vtest::RunResult d = vtest::run({"ffmpeg", "-v", "error", "-i", out, "-f", "wav", dir.file("dec.wav")});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(d.err.empty()) << d.err;
    vtest::Audio dec;
    ASSERT_TRUE(vtest::readWav(dir.file("dec.wav"), dec));
    // The decoded length reaches at least the input's, so no frames were lost at the end.
    EXPECT_GE(dec.frames(), frames);
}

TEST_F(EncoderProgram, EncodesAGenuineFileFromItsFirstFrame) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    // The first 15000 frames carry a 1 kHz tone in L, the rest a 3 kHz tone: the pre-scan reads the
    // first 12672 frames, and the rewind must bring the encoder back to frame 0.
    const int64_t frames = 3 * 44100;
    vtest::Audio a = genuine(frames);
    for (int64_t i = 0; i < frames; ++i) {
        const double f = i < 15000 ? 1000.0 : 3000.0;
        a.at(i, 0) = float(0.6 * std::sin(2 * M_PI * f * double(i) / 44100.0));
    }
    const std::string out = dir.file("out.mp3");
    vtest::RunResult r = encode(writeInput(a, "in.wav", vtest::WavFormat::Pcm24), out);
    ASSERT_EQ(r.status, 0) << r.err;
    // The program reports its rate, channels and bit rate before it encodes.
    EXPECT_NE(r.err.find("Input  file: " + dir.file("in.wav") + " (44100 Hz, 6 channels)\n"
                         "Output file: " + out + " (192000 bit/s)\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing goes to standard output";
    EXPECT_NE(r.err.find("Encoding [  0%]\r"), std::string::npos);
    EXPECT_NE(r.err.find("Encoding [ 50%]\r"), std::string::npos);
    EXPECT_NE(r.err.find("Encoding [100%]\r"), std::string::npos);
    // The last progress line is followed by the success message.
    EXPECT_NE(r.err.find("]\r\rEncoding successful\n"), std::string::npos) << r.err;

    vtest::RunResult d = vtest::run({"ffmpeg", "-v", "error", "-i", out, "-f", "wav", dir.file("dec.wav")});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(d.err.empty()) << "ffmpeg warned: " << d.err;
    vtest::Audio dec;
    ASSERT_TRUE(vtest::readWav(dir.file("dec.wav"), dec));
    // The decoded stream has two channels, the down-mix.
    ASSERT_EQ(dec.channels, 2);
    EXPECT_GE(dec.frames(), frames);
    // Correlate the left output just after the coder's delay with both tones.
    auto toneLevel = [&](double f, int64_t from) {
        // Correlating with both cosine and sine gives a level that does not depend on the tone's
        // phase.
        double c = 0, s = 0;
        for (int64_t i = from; i < from + 4410; ++i) {
            c += dec.at(i, 0) * std::cos(2 * M_PI * f * double(i) / 44100.0);
            s += dec.at(i, 0) * std::sin(2 * M_PI * f * double(i) / 44100.0);
        }
        return std::hypot(c, s);
    };
    // The window covers frames 4000 to 8409, all before 15000, so the 1 kHz tone dominates only if
    // encoding started at frame 0.
    const int64_t start = 4000;
    EXPECT_GT(toneLevel(1000.0, start), 10.0 * toneLevel(3000.0, start));
}

TEST_F(EncoderProgram, RefusesToWriteOverItsInput) {
    const std::string in = writeInput(genuine(12 * 1152));
    const std::vector<uint8_t> before = vtest::readFile(in);
    vtest::RunResult r = encode(in, in);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\rInitializing OK\nCould not open outputfile\n"), std::string::npos) << r.err;
    // A refused run leaves the input byte for byte unchanged.
    EXPECT_EQ(vtest::readFile(in), before) << "the input is untouched";
}

TEST_F(EncoderProgram, AnEngineFailureRemovesTheOutputItCreated) {
    // Six channels at 7 Hz pass every check of the program, but no converter reaches 44100 Hz
    // from there: the engine refuses to open after the output file was created.
    vtest::Audio a = genuine(12 * 1152);
    // The rate field is set to 7 Hz while the samples stay the same.
    a.rate = 7;
    const std::string out = dir.file("out.mp3");
    vtest::RunResult r = encode(writeInput(a), out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\rInitializing OK\nerror opening velmora encoder\n"), std::string::npos) << r.err;
    // The output file the program created is removed again after the engine fails.
    EXPECT_FALSE(vtest::fileExists(out));
}

TEST_F(EncoderProgram, AFullDiskIsAFailure) {
    // Writes to /dev/full fail with no space left, so the output opens but cannot be written.
    vtest::RunResult r = encode(writeInput(genuine(3 * 44100)), "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not write outputfile\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Encoding successful"), std::string::npos);
}

}  // namespace

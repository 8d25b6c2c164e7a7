// velmora_decoder's refusals: bad arguments and unreadable input give a message, a non-zero
// status and no output file (an existing one stays as it was).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoder_tool_support.h"
#include "handle_fakes.h"
#include "process.h"
#include "signals.h"
#include "wav_io.h"

namespace {

// In the argument list, "OUT" becomes out.wav, "KEEP" becomes keep.wav, and "IN:name" becomes that
// file in the case's directory. Any other token, such as "/dev/full", passes as written. `message`
// only has to appear somewhere in stderr.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // "IN" and "OUT" stand for files of the case
    const char* message;
};

class DecoderToolRefusal : public ::testing::TestWithParam<Refusal> {};

// Each case builds every fixture file, so any input path resolves whichever case runs.
TEST_P(DecoderToolRefusal, LeavesNoOutput) {
    VTEST_REQUIRE_DECODER_TOOL();
    vtest::TempDir dir;
    const std::string out = dir.file("out.wav");
    // 5000 'a' bytes hold no MPEG sync, which gives the not_mp3 refusal.
    vtest::writeFile(dir.file("text.mp3"), std::vector<uint8_t>(5000, 'a'));
    std::ofstream(dir.file("empty.mp3"), std::ios::binary).close();
    // An ID3v2 header padded with zeros to 40 bytes: a tag with no audio frame after it, for
    // only_a_tag.
    std::vector<uint8_t> id3Only = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    id3Only.resize(40, 0);
    vtest::writeFile(dir.file("tag.mp3"), id3Only);
    // keep.wav must keep its three bytes when decoding to it fails.
    vtest::writeFile(dir.file("keep.wav"), {'o', 'l', 'd'});
    vtest::writeFile(dir.file("silent.mp3"), vtest::mpeg1Frames(40, 0, 9));

    std::vector<std::string> argv = {vtest::decoderTool()};
    // This turns the case's tokens into real paths, one argument each, in order.
    for (const std::string& a : GetParam().arguments) {
        if (a == "OUT") argv.push_back(out);
        else if (a == "KEEP") argv.push_back(dir.file("keep.wav"));
        else if (a.rfind("IN:", 0) == 0) argv.push_back(dir.file(a.substr(3)));
        else argv.push_back(a);
    }
    const vtest::RunResult r = vtest::run(argv);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_FALSE(vtest::fileExists(out));
    // A leftover ".part" file would break this check as surely as out.wav itself.
    EXPECT_FALSE(vtest::fileExists(out + ".part"));
    EXPECT_EQ(vtest::readFile(dir.file("keep.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The valid input must still match freshly generated frames after the run, which covers
    // output_is_the_input.
    EXPECT_EQ(vtest::readFile(dir.file("silent.mp3")), vtest::mpeg1Frames(40, 0, 9)) << "the input is untouched";
    std::error_code ec;
    // Checked in every case, this shows that /dev/full is still a character device and was not
    // replaced by a file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full", ec));
}

// Writing through a symbolic link replaces the file it points to; the link stays.
TEST(DecoderTool, FollowsASymbolicLinkOutput) {
    VTEST_REQUIRE_DECODER_TOOL();
    vtest::TempDir dir;
    vtest::writeFile(dir.file("silent.mp3"), vtest::mpeg1Frames(40, 0, 9));
    vtest::writeFile(dir.file("target.wav"), {'o', 'l', 'd'});
    // link.wav points to target.wav; after decoding, the link must still be a link and target.wav
    // must read as a WAV with frames.
    std::filesystem::create_symlink(dir.file("target.wav"), dir.file("link.wav"));
    const vtest::RunResult r = vtest::run({vtest::decoderTool(), dir.file("silent.mp3"), dir.file("link.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
    vtest::Audio a;
    ASSERT_TRUE(vtest::readWav(dir.file("target.wav"), a));
    EXPECT_GT(a.frames(), 0);
}

// Each case's message is a substring of stderr; full_disk only asks for "cannot", so any of the
// tool's "cannot" messages passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderToolRefusal,
    ::testing::Values(Refusal{"no_arguments", {}, "usage"},
                      Refusal{"one_argument", {"IN:text.mp3"}, "usage"},
                      Refusal{"unknown_option", {"IN:text.mp3", "OUT", "--surround"}, "unknown option"},
                      Refusal{"three_files", {"IN:text.mp3", "OUT", "more.wav"}, "too many"},
                      Refusal{"missing_input", {"IN:missing.mp3", "OUT"}, "cannot open"},
                      Refusal{"not_mp3", {"IN:text.mp3", "OUT"}, "no MPEG audio stream"},
                      Refusal{"empty", {"IN:empty.mp3", "OUT"}, "no MPEG audio stream"},
                      Refusal{"only_a_tag", {"IN:tag.mp3", "OUT"}, "no MPEG audio stream"},
                      Refusal{"existing_output_kept", {"IN:text.mp3", "KEEP"}, "no MPEG audio stream"},
                      Refusal{"output_directory_missing", {"IN:silent.mp3", "/nonexistent-dir/out.wav"},
                              "cannot create"},
                      Refusal{"output_is_the_input", {"IN:silent.mp3", "IN:silent.mp3"}, "refusing to write over"},
                      // A full disk is a failure, and the device stays a device.
                      Refusal{"full_disk", {"IN:silent.mp3", "/dev/full"}, "cannot"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Hand-made silent frames (empty granules): the whole stream comes out, in every layout.
TEST(DecoderTool, SilentStreamInEveryLayout) {
    VTEST_REQUIRE_DECODER_TOOL();
    vtest::TempDir dir;
    // Forty frames must come out as 40 × 1152 = 46080 sample frames at 48000 Hz, whatever the
    // layout.
    vtest::writeFile(dir.file("silent.mp3"), vtest::mpeg1Frames(40, 1, 9));
    struct Layout {
        std::vector<std::string> options;
        int channels;
        uint16_t tag, bits;
    };
    // The four layouts cover six slots or stereo, each as 16-bit PCM (tag 1) or 32-bit float (tag
    // 3).
    for (const Layout& k : {Layout{{}, 6, 1, 16}, Layout{{"--stereo"}, 2, 1, 16}, Layout{{"--float"}, 6, 3, 32},
                            Layout{{"--float", "--stereo"}, 2, 3, 32}}) {
        std::vector<std::string> argv = {vtest::decoderTool(), dir.file("silent.mp3"), dir.file("out.wav")};
        argv.insert(argv.end(), k.options.begin(), k.options.end());
        const vtest::RunResult r = vtest::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        vtest::Audio a;
        ASSERT_TRUE(vtest::readWav(dir.file("out.wav"), a));
        vtest::WavFormatInfo f;
        ASSERT_TRUE(vtest::readWavFormat(dir.file("out.wav"), f));
        EXPECT_EQ(a.channels, k.channels);
        EXPECT_EQ(a.rate, 48000);
        EXPECT_EQ(a.frames(), 40 * 1152);
        EXPECT_EQ(f.tag, k.tag);
        EXPECT_EQ(f.bits, k.bits);
        // Only six-channel output has an extensible header, and then its mask must be 0x3F.
        EXPECT_EQ(f.extensible, k.channels == 6);
        if (f.extensible) {
            EXPECT_EQ(f.channelMask, 0x3Fu);
        }
        // Only channel 0 is checked for silence.
        EXPECT_EQ(vtest::peak(a, 0), 0.0);
    }
}

}  // namespace

TEST(DecoderTool, HelpGoesToStandardOutputWithStatusZero) {
    VTEST_REQUIRE_DECODER_TOOL();
    // Both spellings must print usage to stdout, exit with 0 and leave stderr empty.
    for (const char* option : {"--help", "-h"}) {
        const vtest::RunResult r = vtest::run({vtest::decoderTool(), option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_NE(r.out.find("usage: velmora_decoder IN.mp3 OUT.wav"), std::string::npos) << option;
        EXPECT_NE(r.out.find("--stereo"), std::string::npos) << option;
        EXPECT_TRUE(r.err.empty()) << option;
    }
}

// The 32-bit Windows build of velmora_encoder, run under wine, must print exactly what the native
// build prints for the same runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "process.h"
#include "signals.h"
#include "wav_io.h"

namespace {

std::string win32Encoder() { return vtest::win32Program("velmora_encoder"); }

// Windows text mode writes "\n" as "\r\n".
std::string fromTextMode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// The invocation name (wine hands the program a DOS path) and the build date may differ.
std::string normalise(const std::string& text) {
    std::string out = std::regex_replace(text, std::regex(R"(\(build [A-Z][a-z]{2} [ 0-9]\d \d{4}\))"), "(build DATE)");
    return std::regex_replace(out, std::regex("\nUsage: [^\n]* Input\\.wav Output\\.mp3\n"), "\nUsage: PROGRAM Input.wav Output.mp3\n");
}

class Win32Encoder : public ::testing::Test {
protected:
    void SetUp() override {
        if (win32Encoder().empty()) GTEST_SKIP() << "no win32 build of velmora_encoder at '" << vtest::win32Dir() << "'";
        VTEST_REQUIRE_TOOL("wine");
    }
    // Runs both builds with the same arguments; the native build's output file (when it names
    // one as the second argument) is moved aside to nativeCopy before the Windows build runs.
    void expectSameAsNative(const std::vector<std::string>& args, const std::string& nativeCopy = "") {
        std::vector<std::string> native{vtest::builtProgram("encoder/velmora_encoder")};
        std::vector<std::string> wine{"wine", win32Encoder()};
        native.insert(native.end(), args.begin(), args.end());
        wine.insert(wine.end(), args.begin(), args.end());
        vtest::RunResult n = vtest::run(native);
        if (!nativeCopy.empty()) std::rename(args[1].c_str(), nativeCopy.c_str());
        vtest::RunResult w = vtest::run(wine);
        EXPECT_EQ(w.status, n.status);
        EXPECT_EQ(normalise(fromTextMode(vtest::withoutWineMessages(w.err))), normalise(n.err));
        EXPECT_TRUE(w.out.empty()) << w.out;
    }
    vtest::TempDir dir;
};

TEST_F(Win32Encoder, UsageText) { expectSameAsNative({}); }

TEST_F(Win32Encoder, RefusesAStereoFile) {
    vtest::Audio a = vtest::makeSilence(44100, 2, 20000);
    vtest::addNoise(a, 0, 0.3, 1);
    ASSERT_TRUE(vtest::writeWav(dir.file("stereo.wav"), a));
    expectSameAsNative({dir.file("stereo.wav"), dir.file("out.mp3")});
}

TEST_F(Win32Encoder, SixChannelFileGoesThroughTheSameChecks) {
    // Genuine six-channel content passes the scan; the output directory is missing, so both builds
    // stop at the same place with the same message.
    ASSERT_TRUE(vtest::writeWav(dir.file("six.wav"), vtest::makeSixChannelMix(44100, 30 * 1152), vtest::WavFormat::Pcm24, true));
    expectSameAsNative({dir.file("six.wav"), dir.file("missing/out.mp3")});
    // And a six-channel file that is stereo spread over six channels is refused the same way.
    vtest::Audio s = vtest::makeSilence(44100, 6, 30 * 1152);
    vtest::addNoise(s, 0, 0.3, 3);
    vtest::addNoise(s, 1, 0.3, 4);
    ASSERT_TRUE(vtest::writeWav(dir.file("spread.wav"), s, vtest::WavFormat::Pcm16, true));
    expectSameAsNative({dir.file("spread.wav"), dir.file("out.mp3")});
}

TEST_F(Win32Encoder, EncodesTheSameWay) {
    // A genuine six-channel file: the same messages and progress lines, and a stream that
    // decodes cleanly and lasts as long as the native build's.
    ASSERT_TRUE(vtest::writeWav(dir.file("six.wav"), vtest::makeSixChannelMix(48000, 2 * 48000, 5), vtest::WavFormat::Pcm16, true));
    expectSameAsNative({dir.file("six.wav"), dir.file("out.mp3")}, dir.file("native.mp3"));
    ASSERT_TRUE(vtest::fileExists(dir.file("out.mp3")));
    EXPECT_EQ(vtest::fileSize(dir.file("out.mp3")), vtest::fileSize(dir.file("native.mp3")));
    if (vtest::haveTool("ffmpeg")) {
        vtest::RunResult d = vtest::run({"ffmpeg", "-v", "error", "-i", dir.file("out.mp3"), "-f", "null", "-"});
        EXPECT_EQ(d.status, 0);
        EXPECT_TRUE(d.err.empty()) << d.err;
    }
}

}  // namespace

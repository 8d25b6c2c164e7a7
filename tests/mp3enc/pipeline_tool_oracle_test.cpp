// The velmora_mp3enc program end to end: WAV in through the engine, MP3 out that peers decode to
// the input delayed by exactly 1201 samples; clear refusals with status 1 and no file left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "process.h"
#include "signals.h"
#include "wav_io.h"

namespace {

// Every call asks vtest::builtProgram for the path again, so the skip check and each run below use
// the same lookup.
std::string tool() { return vtest::builtProgram("tools/velmora_mp3enc"); }

// A missing binary skips each test rather than failing it, and the do-while wrapper lets the macro
// stand as one statement before a semicolon.
#define REQUIRE_TOOL_BUILT()                                                              \
    do {                                                                                  \
        if (!vtest::fileExists(tool())) GTEST_SKIP() << tool() << " is not built";        \
    } while (0)

TEST(Mp3encTool, EncodesAWavThatPeersDecodeWithTheDocumentedDelay) {
    REQUIRE_TOOL_BUILT();
    VTEST_REQUIRE_TOOL("ffmpeg");
    for (int channels : {1, 2}) {
        for (int rate : {44100, 48000}) {
            vtest::TempDir dir;
            // The input is one and a half seconds long, so rate * 3 / 2 frames: for example 66150
            // frames at 44100 Hz.
            vtest::Audio a = vtest::makeSilence(rate, channels, rate * 3 / 2);
            for (int ch = 0; ch < channels; ++ch) {
                // Each channel gets its own tone frequency, 440 Hz times the channel number plus
                // one, at 0.1 amplitude.
                vtest::addSine(a, ch, 440.0 * (ch + 1), 0.1);
                // The click at frame 30000 with 0.95 amplitude is far above the 0.1 tones, so its
                // decoded peak frame measures the delay.
                vtest::addClick(a, ch, 30000, 0.95f);
            }
            ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), a));
            const auto r = vtest::run({tool(), dir.file("in.wav"), dir.file("out.mp3")});
            ASSERT_EQ(r.status, 0) << r.err;
            // ffmpeg decodes to raw 16-bit little-endian PCM; with "-v error", an empty stderr
            // means the decoder reported no errors for the stream.
            const auto d = vtest::run({"ffmpeg", "-v", "error", "-nostdin", "-i", dir.file("out.mp3"), "-f", "s16le",
                                       "-acodec", "pcm_s16le", dir.file("out.raw")});
            EXPECT_EQ(d.status, 0);
            EXPECT_EQ(d.err, "");
            vtest::Audio y;
            ASSERT_TRUE(vtest::readRawPcm16(dir.file("out.raw"), channels, rate, y));
            // Every input sample is coded: the stream covers the input plus the delay.
            EXPECT_GE(y.frames(), a.frames() + 1201);
            // The output may exceed the input plus the delay by less than two 1152-sample frames:
            // at 66150 input frames it must hold 67351 up to 69654 frames.
            EXPECT_LT(y.frames(), a.frames() + 1201 + 2 * 1152);
            // Each channel's peak must land at exactly 30000 + 1201 = 31201.
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ(vtest::peakFrame(y, ch), 30000 + 1201) << "rate " << rate << " channels " << channels;
        }
    }
}

// The name labels failure messages, and when writeInput is false in.wav is never created.
struct RefusalCase {
    const char* name;
    int rate, channels;
    bool writeInput;
};

TEST(Mp3encTool, RefusesWhatItCannotEncodeAndLeavesNoFile) {
    REQUIRE_TOOL_BUILT();
    // Six and three channels go beyond the mono and stereo that the encoding test covers; the last
    // case runs the program on an absent input.
    const RefusalCase cases[] = {
        {"six channels", 44100, 6, true},
        {"three channels", 44100, 3, true},
        {"missing input", 44100, 2, false},
    };
    for (const auto& c : cases) {
        vtest::TempDir dir;
        if (c.writeInput) {
            vtest::Audio a = vtest::makeSilence(c.rate, c.channels, 4000);
            ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), a));
        }
        const auto r = vtest::run({tool(), dir.file("in.wav"), dir.file("out.mp3")});
        EXPECT_EQ(r.status, 1) << c.name;
        // The refusal text must carry the program-name prefix, not just any message.
        EXPECT_NE(r.err.find("velmora_mp3enc: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(vtest::fileExists(dir.file("out.mp3"))) << c.name;
    }
    // With no arguments at all, the program must print its usage line and return status 1.
    const auto usage = vtest::run({tool()});
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.err.find("usage: velmora_mp3enc IN.wav OUT.mp3"), std::string::npos);
    // Not a WAV file at all.
    vtest::TempDir dir;
    // The file holds 1000 identical bytes and no WAV header, so the program must reject it as a
    // WAV file.
    ASSERT_TRUE(vtest::writeFile(dir.file("junk.wav"), std::vector<uint8_t>(1000, 0x41)));
    const auto junk = vtest::run({tool(), dir.file("junk.wav"), dir.file("out.mp3")});
    EXPECT_EQ(junk.status, 1);
    EXPECT_FALSE(vtest::fileExists(dir.file("out.mp3")));
}

TEST(Mp3encTool, NeverWritesOverItsInput) {
    REQUIRE_TOOL_BUILT();
    vtest::TempDir dir;
    vtest::Audio a = vtest::makeSilence(44100, 2, 4000);
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), a));
    const auto before = vtest::readFile(dir.file("in.wav"));
    // The output path is the input path; the run must fail and leave the input byte-for-byte as it
    // was.
    const auto r = vtest::run({tool(), dir.file("in.wav"), dir.file("in.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(vtest::readFile(dir.file("in.wav")), before);
}

}  // namespace

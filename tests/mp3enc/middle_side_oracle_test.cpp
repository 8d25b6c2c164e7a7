// Middle/side frames through peer decoders: a pair that shares its noise and differs by a tone is
// coded as middle and side, and ffmpeg and mpg123 rebuild left and right from it with the right
// sign and level (the tone in L - R, the shared noise in L + R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pipeline_helpers.h"
#include "process.h"
#include "signals.h"
#include "stream_parser.h"
#include "wav_io.h"

namespace {

// Builds a 1.5-second stereo pair whose channels share noise and differ by a 1 kHz tone, encodes
// it with default options, and checks that most frames are coded as middle and side. Each
// decoder's output is then compared with the input, offset by 1201 samples and away from the ends:
// the channel difference must keep the tone and the channel sum must keep the noise level.
TEST(MiddleSidePeers, RebuildLeftAndRightWithSignAndLevel) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    VTEST_REQUIRE_TOOL("mpg123");
    const int rate = 44100;
    vtest::Audio shared = vtest::makeSilence(rate, 1, rate * 3 / 2);
    vtest::addNoise(shared, 0, 0.2, 41);
    vtest::Audio a = vtest::makeSilence(rate, 2, shared.frames());
    for (int64_t f = 0; f < a.frames(); ++f) {
        // L = noise + tone and R = noise - tone, so (L - R)/2 is the tone alone and (L + R)/2 is
        // the noise alone.
        const float side = float(0.1 * std::sin(2 * M_PI * 1000.0 * double(f) / rate));
        a.at(f, 0) = shared.at(f, 0) + side;
        a.at(f, 1) = shared.at(f, 0) - side;
    }
    const auto r = mp3test::encodeAudio(a, mp3test::EncodeOptions{});
    ASSERT_EQ(r.status, 0);
    const auto parsed = mp3test::parseStream(r.bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    int midSide = 0;
    // Bit value 2 of the mode extension marks middle/side coding; more than three frames in four
    // must carry it.
    for (const auto& frame : parsed.frames) midSide += (frame.modeExtension & 2) != 0;
    EXPECT_GT(midSide, int(parsed.frames.size()) * 3 / 4) << "frames coded as middle and side";

    vtest::TempDir dir;
    ASSERT_TRUE(vtest::writeFile(dir.file("ms.mp3"), r.bytes));
    for (int which = 0; which < 2; ++which) {
        vtest::Audio d;
        if (which == 0) {
            const auto run = vtest::run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", dir.file("ms.mp3"), "-f", "s16le",
                                         "-acodec", "pcm_s16le", dir.file("ms.raw")});
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_TRUE(vtest::readRawPcm16(dir.file("ms.raw"), 2, rate, d));
        } else {
            const auto run = vtest::run({"mpg123", "-q", "-w", dir.file("ms.wav"), dir.file("ms.mp3")});
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_TRUE(vtest::readWav(dir.file("ms.wav"), d));
        }
        double sideIn = 0, sideErr = 0, midIn = 0, midOut = 0;
        // 2048 samples are skipped at each end, away from the start-up and the flushed tail.
        for (int64_t f = 2048; f < a.frames() - 2048; ++f) {
            const double inSide = 0.5 * (a.at(f, 0) - a.at(f, 1)), inMid = 0.5 * (a.at(f, 0) + a.at(f, 1));
            // The decoded output is read 1201 samples later, the encoder delay that the info
            // reports.
            const double outSide = 0.5 * (d.at(f + 1201, 0) - d.at(f + 1201, 1));
            const double outMid = 0.5 * (d.at(f + 1201, 0) + d.at(f + 1201, 1));
            sideIn += inSide * inSide;
            sideErr += (outSide - inSide) * (outSide - inSide);
            midIn += inMid * inMid;
            midOut += outMid * outMid;
        }
        const char* peer = which == 0 ? "ffmpeg" : "mpg123";
        // The tone error must stay at least 15 dB below the tone energy, and the noise energy must
        // be within 0.5 dB of the input's, so a wrong sign or scale would fail.
        EXPECT_GT(10 * std::log10(sideIn / sideErr), 15.0) << peer << ": the tone between the channels";
        EXPECT_NEAR(10 * std::log10(midOut / midIn), 0.0, 0.5) << peer << ": the shared noise";
    }
}

}  // namespace

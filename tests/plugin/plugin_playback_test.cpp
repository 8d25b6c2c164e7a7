// Playback through the host: what reaches the output, the clock, seeking, pausing, stopping, the
// end-of-file message, the host's DSP, and clear results for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "plugin_host.h"
#include "plugin_material.h"
#include "process.h"
#include "signals.h"

namespace {

using ptest::HostDir;
using ptest::HostRun;

// Each test gets its own HostDir, so a fresh folder and INI. It skips when the host or the shared
// material is unavailable.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        PTEST_REQUIRE_HOST(dir);
        if (!ptest::material().problem.empty()) GTEST_SKIP() << ptest::material().problem;
    }
    std::string host(const std::string& file) const { return dir.hostPath(file); }
    // Every run is checked for exit status 0 and no sanitizer report, but the result is returned
    // anyway so the test can still inspect the lines.
    HostRun run(const std::vector<std::string>& commands) const {
        HostRun r = dir.run(commands);
        EXPECT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    HostDir dir;
};

// Sample frames in which the two recordings differ.
int64_t differingFrames(const vtest::Audio& a, const vtest::Audio& b) {
    // Counts frames, not samples: the break counts a frame once however many channels differ. Only
    // the common length is compared, so callers check frame counts first.
    int64_t n = 0;
    for (int64_t f = 0; f < std::min(a.frames(), b.frames()); ++f)
        for (int c = 0; c < a.channels; ++c)
            if (a.at(f, c) != b.at(f, c)) {
                ++n;
                break;
            }
    return n;
}

TEST_F(Playback, VelmoraFilePlaysAsTheDecoderToolDecodesIt) {
    const std::string out = dir.file("out.wav");
    const HostRun r = run({"speed", "50", "record", host(out), "play", host(ptest::material().velmora.mp3), "wait-eof",
                           "60", "time"});
    ASSERT_TRUE(r.has("play 0")) << r.all();
    // The plug-in opens the output at 44100 Hz, six channels and 16 bits.
    EXPECT_TRUE(r.has("out-open 44100 6 16 -1 -1")) << r.all();
    const vtest::Audio got = ptest::readPcm(out);
    const vtest::Audio want = ptest::readPcm(ptest::material().velmora.reference);
    ASSERT_EQ(got.channels, 6);
    // Every frame, the second half of the last one included, and no block twice.
    ASSERT_EQ(got.frames(), want.frames());
    EXPECT_EQ(differingFrames(got, want), 0);
    // The clock counts sample frames: it ends where the audio ends, not 11 ms per second short.
    EXPECT_NEAR(std::atoi(r.value("time").c_str()), double(got.frames()) * 1000.0 / 44100.0, 1.0) << r.all();
}

TEST_F(Playback, SurroundStartsAtTheFirstGoodPacketWhenTheFirstOnesAreDamaged) {
    // Every packet in the bytes the player looks at when it opens the file has a broken check
    // value: the file opens as if it were plain stereo, and turns to surround later all the same.
    std::vector<uint8_t> bytes = vtest::readFile(ptest::material().velmora.mp3);
    ASSERT_GT(bytes.size(), 20000u);
    int damaged = 0;
    // Every spot where byte 0xCF is followed by a byte with high nibble 3 is taken as a packet
    // start. The byte three further on is XORed with 0x5A. The bound i + 4 < 12000 keeps i + 3
    // inside the first 12000 bytes.
    for (size_t i = 0; i + 4 < 12000; ++i)
        if (bytes[i] == 0xCF && (bytes[i + 1] >> 4) == 3) {
            bytes[i + 3] ^= 0x5A;
            ++damaged;
        }
    ASSERT_GT(damaged, 10);
    const std::string damagedFile = dir.file("damaged.mp3"), reference = dir.file("reference.wav");
    ASSERT_TRUE(vtest::writeFile(damagedFile, bytes));
    // The reference is the tool's decode of the same damaged file, so the plug-in must treat the
    // broken packets exactly as the tool does.
    ASSERT_EQ(vtest::run({vtest::builtProgram("tools/velmora_decoder"), damagedFile, reference}).status, 0);
    const std::string out = dir.file("out.wav");
    const HostRun r = run({"speed", "50", "record", host(out), "play", host(damagedFile), "wait-eof", "60"});
    ASSERT_TRUE(r.has("play 0")) << r.all();
    const vtest::Audio got = ptest::readPcm(out);
    const vtest::Audio want = ptest::readPcm(reference);
    ASSERT_EQ(got.frames(), want.frames());
    EXPECT_EQ(differingFrames(got, want), 0);
    // Sound in channels 2 to 5 shows the stream did turn to surround.
    for (int ch = 2; ch < 6; ++ch) EXPECT_GT(vtest::rms(got, ch), 0.001) << "channel " << ch;
}

TEST_F(Playback, PlainStreamsSoundInLeftAndRightOnly) {
    struct Case {
        const ptest::Stream* stream;
        bool mono;
    };
    for (const Case& c : {Case{&ptest::material().stereo, false}, Case{&ptest::material().mono, true}}) {
        SCOPED_TRACE(c.stream->mp3);
        const std::string out = dir.file(c.mono ? "mono.wav" : "stereo.wav");
        const HostRun r = run({"speed", "500", "buffer", "5000", "record", host(out), "play", host(c.stream->mp3),
                               "wait-eof", "60"});
        ASSERT_TRUE(r.has("play 0")) << r.all();
        EXPECT_TRUE(r.has("out-open 44100 6 16 -1 -1")) << r.all();
        // The third field follows the stream's channel count: 2 for stereo, 1 for mono.
        EXPECT_EQ(r.value("setinfo"), c.mono ? "192 44 1 1" : "192 44 2 1");
        const vtest::Audio got = ptest::readPcm(out);
        vtest::Audio want = ptest::readPcm(c.stream->reference);
        ASSERT_EQ(got.channels, 6);
        ASSERT_EQ(got.frames(), want.frames());
        // A one-channel stream reaches the host in both front channels.
        if (c.mono)
            for (int64_t f = 0; f < want.frames(); ++f) want.at(f, 1) = want.at(f, 0);
        EXPECT_EQ(differingFrames(got, want), 0);
        EXPECT_GT(vtest::rms(got, 0), 0.1);
        EXPECT_GT(vtest::rms(got, 1), 0.1);
        // Exact silence in channels 2 to 5: a plain stream fills only the front pair.
        for (int ch = 2; ch < 6; ++ch) EXPECT_EQ(vtest::peak(got, ch), 0.0) << "channel " << ch;
    }
}

TEST_F(Playback, SurroundSwitchedOffPlaysTheDownMixInSixChannels) {
    // The INI lies beside this test's own copy of the host, so the setting reaches only this run.
    const std::string ini = "[Draveth Velmora Decoder Winamp Plugin]\r\nconfig_surroundonoff=surround off\r\n";
    ASSERT_TRUE(vtest::writeFile(dir.iniPath(), std::vector<uint8_t>(ini.begin(), ini.end())));
    const std::string out = dir.file("off.wav");
    const HostRun r = run({"speed", "200", "buffer", "5000", "record", host(out), "play",
                           host(ptest::material().velmora.mp3), "wait-eof", "60"});
    ASSERT_TRUE(r.has("play 0")) << r.all();
    EXPECT_TRUE(r.has("out-open 44100 6 16 -1 -1")) << r.all();
    const vtest::Audio got = ptest::readPcm(out);
    ASSERT_EQ(got.channels, 6);
    EXPECT_GT(vtest::rms(got, 0), 0.01);
    EXPECT_GT(vtest::rms(got, 1), 0.01);
    // Switched off, the six-channel stream is heard in the front pair only.
    for (int ch = 2; ch < 6; ++ch) EXPECT_EQ(vtest::peak(got, ch), 0.0) << "channel " << ch;
}

// Where the recording after the flush at `from` lines up with the reference: the reference frame
// of the recording's frame `from`, found by exact agreement of a stretch well after the restart
// (the decoder's filter memories start empty at a seek).
int64_t alignedReferenceFrame(const vtest::Audio& got, int64_t from, const vtest::Audio& want) {
    constexpr int64_t kSettle = 4 * 1152, kStretch = 2048;
    // Needs kSettle + kStretch recorded frames after `from`, else -1.
    if (got.frames() < from + kSettle + kStretch) return -1;
    // Searched within two seconds of the target only.
    for (int64_t r = 59 * 44100; r + kStretch <= std::min<int64_t>(want.frames(), 63 * 44100); ++r) {
        bool same = true;
        // Every seventh frame of the stretch is compared, exactly, in both channels.
        for (int64_t i = 0; i < kStretch && same; i += 7)
            same = got.at(from + kSettle + i, 0) == want.at(r + i, 0) && got.at(from + kSettle + i, 1) == want.at(r + i, 1);
        // For example, if recording frame from + 4608 matches reference frame 2694708, `from`
        // lines up with 2690100, which is 61 s.
        if (same) return r - kSettle;
    }
    return -1;
}

TEST_F(Playback, SeekRestartsAtTheWholeSecondAlsoBehindATag) {
    // The tagged file holds the same stream after a 100 KiB tag, so both files are held to the
    // stereo reference.
    for (const std::string& file : {ptest::material().stereo.mp3, ptest::material().tagged}) {
        SCOPED_TRACE(file);
        const std::string out = dir.file("seek.wav");
        const HostRun r = run({"speed", "20", "record", host(out), "play", host(file), "wait-written", "2000", "20",
                               "seek", "61500", "wait-written", "63000", "30", "time", "stop"});
        ASSERT_TRUE(r.has("play 0")) << r.all();
        std::string flushedAt;
        for (const std::string& v : r.values("out-flush"))
            if (v.compare(0, 6, "61000 ") == 0) flushedAt = v.substr(std::string("61000 at ").size());
        ASSERT_FALSE(flushedAt.empty()) << "no flush at 61000 ms\n" << r.all();
        EXPECT_GE(std::atoi(r.value("time").c_str()), 61000);
        const vtest::Audio got = ptest::readPcm(out);
        const vtest::Audio want = ptest::readPcm(ptest::material().stereo.reference);
        // The 80 ms allowed below is 3528 frames, a little over three frames of 1152 samples.
        const int64_t at = alignedReferenceFrame(got, std::atoll(flushedAt.c_str()), want);
        ASSERT_GE(at, 0) << "the audio after the seek is nowhere in the stream";
        // The output restarts within a couple of frames of 61 s (the first whole frame at the
        // analyser's byte offset, after the stream's start has been added).
        EXPECT_NEAR(double(at) * 1000.0 / 44100.0, 61000.0, 80.0);
    }
}

TEST_F(Playback, PauseStopsTheOutputClock) {
    // Two time queries 300 ms apart while paused must agree. After unpausing, the clock must go on
    // to 1500 ms.
    const HostRun r = run({"speed", "4", "play", host(ptest::material().stereo.mp3), "wait-time", "400", "20",
                           "pause", "paused", "time", "sleep", "300", "time", "unpause", "paused", "wait-time", "1500",
                           "20"});
    ASSERT_TRUE(r.has("play 0")) << r.all();
    const std::vector<std::string> times = r.values("time");
    ASSERT_EQ(times.size(), 2u) << r.all();
    // Equal times show the clock stood still during the pause.
    EXPECT_EQ(times[0], times[1]);
    EXPECT_EQ(r.values("paused"), (std::vector<std::string>{"1", "0"}));
    EXPECT_TRUE(r.has("time-reached")) << r.all();
}

TEST_F(Playback, StopInTheMiddleEndsEverything) {
    const HostRun r = run({"speed", "1", "play", host(ptest::material().stereo.mp3), "wait-time", "300", "20", "stop",
                           "counters"});
    ASSERT_TRUE(r.has("play 0")) << r.all();
    EXPECT_TRUE(r.has("stopped"));
    EXPECT_FALSE(r.has("eof-message"));
    // Stop closes the output and the visualisation after the decode thread has ended.
    const auto stopped = std::find(r.lines.begin(), r.lines.end(), "stopped");
    EXPECT_NE(std::find(r.lines.begin(), stopped, "out-close"), stopped) << r.all();
    EXPECT_NE(std::find(r.lines.begin(), stopped, "vis-deinit"), stopped) << r.all();
}

TEST_F(Playback, EndOfFileMessageWaitsForTheOutputToPlayOut) {
    const HostRun r = run({"speed", "10", "buffer", "5000", "play", host(ptest::material().velmora.mp3), "wait-eof",
                           "60"});
    ASSERT_TRUE(r.has("play 0")) << r.all();
    const std::string eof = r.value("eof-message");
    // The message must start "playing 0 ".
    ASSERT_EQ(eof.compare(0, 10, "playing 0 "), 0) << r.all();
    // written <ms> played <ms>: everything written had been played.
    const size_t w = eof.find("written ") + 8, p = eof.find(" played ");
    EXPECT_EQ(eof.substr(w, p - w), eof.substr(p + 8)) << eof;
}

TEST_F(Playback, DspMayHandBackTwiceTheFrames) {
    // With either host DSP mode, reference frame f must appear at recording frames 2f and 2f + 1.
    for (const char* mode : {"double", "overclaim"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file(std::string(mode) + ".wav");
        const HostRun r = run({"speed", "200", "buffer", "5000", "dsp", mode, "record", host(out), "play",
                               host(ptest::material().velmora.mp3), "wait-eof", "60", "counters"});
        ASSERT_TRUE(r.has("play 0")) << r.all();
        const vtest::Audio got = ptest::readPcm(out);
        const vtest::Audio want = ptest::readPcm(ptest::material().velmora.reference);
        ASSERT_EQ(got.frames(), 2 * want.frames());
        int64_t wrong = 0;
        for (int64_t f = 0; f < want.frames(); ++f)
            for (int c = 0; c < 6; ++c)
                wrong += got.at(2 * f, c) != want.at(f, c) || got.at(2 * f + 1, c) != want.at(f, c);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Playback, BadInputGivesClearResults) {
    const std::string text(20000, 'x');
    std::vector<uint8_t> lying = ptest::id3v2Tag(3, {}, 0);
    // Byte 6 is the top sync-safe size byte. 0x7F there gives 127 << 21 = 266338304 tag bytes, far
    // more than the file holds.
    lying[6] = 0x7F;  // claims 256 MiB
    const std::vector<uint8_t> song = vtest::readFile(ptest::material().velmora.mp3);
    lying.insert(lying.end(), song.begin(), song.end());
    // 16384 real bytes followed by 400000 random ones: it starts playing and must still end by
    // itself.
    std::vector<uint8_t> garbageTail(song.begin(), song.begin() + 16384);
    vtest::Rng rng(5);
    for (int i = 0; i < 400000; ++i) garbageTail.push_back(uint8_t(rng.next()));
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string play;  // the play line expected
    };
    const std::vector<Case> cases = {
        {"empty.mp3", {}, "play -1"},
        {"hundred.mp3", std::vector<uint8_t>(song.begin(), song.begin() + 100), "play -1"},
        {"lying.mp3", lying, "play -1"},
        {"text.mp3", std::vector<uint8_t>(text.begin(), text.end()), "play -1"},
        {"garbage_tail.mp3", garbageTail, "play 0"},
    };
    // A file that does not exist comes first and must give -1.
    std::vector<std::string> commands = {"speed", "100", "play", host(dir.file("missing.mp3"))};
    for (const Case& c : cases) {
        ASSERT_TRUE(vtest::writeFile(dir.file(c.name), c.bytes));
        commands.insert(commands.end(), {"play", host(dir.file(c.name))});
        // Only the playable case waits for its end and stops before the next play.
        if (c.play == "play 0") commands.insert(commands.end(), {"wait-eof", "60", "stop"});
    }
    // A 300-character name with no folder must also be refused.
    commands.insert(commands.end(), {"play", std::string(300, 'p') + ".mp3"});
    // fail-open makes the host's output fail to open, and play must then return 1.
    commands.insert(commands.end(), {"fail-open", "1", "play", host(ptest::material().velmora.mp3)});
    const HostRun r = run(commands);
    // Built in command order: missing file, the five cases, the long name, the failed output.
    std::vector<std::string> expected = {"-1"};
    for (const Case& c : cases) expected.push_back(c.play.substr(5));
    expected.push_back("-1");
    expected.push_back("1");  // the output could not be opened
    EXPECT_EQ(r.values("play"), expected) << r.all();
    // The stream with a garbage tail ends by itself.
    EXPECT_TRUE(r.has("eof 1")) << r.all();
    // Of all the plays, only the one that starts reaches vis-init.
    EXPECT_EQ(r.values("vis-init").size(), 1u) << r.all();
}

TEST_F(Playback, HammeringFromTheHostLeavesNothingBehind) {
    // Fewer rounds under wine.
    const int rounds = dir.wine() ? 40 : 200;
    const HostRun r = run({"speed", "50", "hammer", std::to_string(rounds), host(ptest::material().stereo.mp3)});
    // The host must report that every round started.
    EXPECT_TRUE(r.has("hammer " + std::to_string(rounds) + " started " + std::to_string(rounds))) << r.all();
    EXPECT_TRUE(r.has("done"));
}

}  // namespace

// The reader against sox reading the same files, and the writer's files read by sox and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "process.h"
#include "tonbase.h"
#include "wav_io.h"

namespace {

// Reads the file as native floats and drops any trailing bytes that do not make a whole float; the
// copy is skipped when there are no floats, so memcpy never gets an empty vector's pointer.
std::vector<float> rawFloats(const std::string& path) {
    const std::vector<uint8_t> bytes = vtest::readFile(path);
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Takes the file subsystem at index 0 from a fresh library manager and reads the file through it
// in blocks of 1152 frames. Only the frames each read reports are kept, since the last block can
// be short. The channel count is returned through the out-parameter. If no handler is made, the
// subsystem's last error is recorded as a failure and an empty vector is returned.
std::vector<float> readWithTonbase(const std::string& path, int& channels) {
    TBLibraryManager lm;
    auto* fs = dynamic_cast<TBFileSubsystem*>(lm.AcquireSubsystem(0));
    int32_t idx = 0;
    TBFileInputHandler* in = fs->CreateInputHandler(path, idx);
    std::vector<float> all;
    if (in == nullptr) {
        ADD_FAILURE() << fs->GetLastError();
        return all;
    }
    // Only the channel count is used from these settings.
    int32_t rate, reserved, bpf;
    std::vector<int32_t> speakers;
    in->GetSettings(rate, channels, speakers, reserved, bpf);
    in->SetBlockLength(1152);
    // Holds one block of 1152 interleaved frames of all channels.
    std::vector<float> block(size_t(1152) * channels);
    for (;;) {
        (*in) >> block.data();
        // IsGood is checked before appending, so a read that clears it adds no frames.
        if (!in->IsGood()) break;
        all.insert(all.end(), block.begin(), block.begin() + ptrdiff_t(in->GetFramesRead()) * channels);
    }
    lm.ReleaseSubsystem(fs);
    return all;
}

struct SoxCase {
    const char* name;
    int bits;
    const char* encoding;
    int channels;
    bool extensible;  // what sox writes: integers beyond two channels or 16 bits
};

class TBSoxReadTest : public ::testing::TestWithParam<SoxCase> {};

// sox writes a WAV in the case's format and converts that same file to raw 32-bit floats; the
// library's reading of the WAV must match those floats.
TEST_P(TBSoxReadTest, SameSamplesAsSox) {
    VTEST_REQUIRE_TOOL("sox");
    const SoxCase c = GetParam();
    vtest::TempDir dir;
    const std::string wav = dir.file("in.wav"), raw = dir.file("out.raw");
    // Noise plus a tone, 0.3 s, every channel different, peaks near full scale.
    std::vector<std::string> make = {"sox", "-D", "-n", "-r", "44100", "-c", std::to_string(c.channels), "-b",
                                     std::to_string(c.bits), "-e", c.encoding, wav, "synth", "0.3"};
    // Even channels get "sine" and odd ones "whitenoise", each followed by 200 + 150 * ch; channel
    // 2, for example, gets "sine 500".
    for (int ch = 0; ch < c.channels; ++ch) {
        make.push_back(ch % 2 ? "whitenoise" : "sine");
        make.push_back(std::to_string(200 + 150 * ch));
    }
    make.insert(make.end(), {"gain", "-0.5"});
    const vtest::RunResult made = vtest::run(make);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<uint8_t> header = vtest::readFile(wav);
    // Bytes 20 and 21 are the format tag of a WAV whose fmt chunk comes first, so at least 22
    // bytes must exist.
    ASSERT_GT(header.size(), 22u);
    // Expects the tag 0xFFFE for extensible files, 3 for plain float and 1 for plain integer PCM.
    EXPECT_EQ(header[20] | header[21] << 8, c.extensible ? 0xFFFE : (std::string(c.encoding) == "floating-point" ? 3 : 1));
    // -D turns off sox's dither so that the raw floats carry the file's own values.
    const vtest::RunResult back = vtest::run({"sox", "-D", wav, "-t", "f32", raw});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::vector<float> expected = rawFloats(raw);
    int channels = 0;
    const std::vector<float> got = readWithTonbase(wav, channels);
    EXPECT_EQ(channels, c.channels);
    ASSERT_EQ(got.size(), expected.size());
    // 0.3 s at 44100 Hz is 13230 frames per channel.
    ASSERT_EQ(got.size(), size_t(13230) * c.channels);
    // sox holds samples as 32-bit integers and rounds them to multiples of 2^-24 when it
    // writes floats; up to 24 bits that grid is exact.
    const double tolerance = c.bits > 24 ? std::ldexp(1.0, -24) : 0.0;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::fabs(double(got[i]) - expected[i]), tolerance) << "sample " << i;
}

// Each case's name becomes its test name; extensible marks the cases whose header sox writes with
// tag 0xFFFE.
INSTANTIATE_TEST_SUITE_P(
    Formats, TBSoxReadTest,
    ::testing::Values(SoxCase{"u8", 8, "unsigned-integer", 2, false}, SoxCase{"s16", 16, "signed-integer", 2, false},
                      SoxCase{"s24", 24, "signed-integer", 2, true}, SoxCase{"s32", 32, "signed-integer", 1, true},
                      SoxCase{"f32", 32, "floating-point", 2, false}, SoxCase{"f64", 64, "floating-point", 2, false},
                      SoxCase{"u8_6ch", 8, "unsigned-integer", 6, true}, SoxCase{"s16_6ch", 16, "signed-integer", 6, true},
                      SoxCase{"s24_6ch", 24, "signed-integer", 6, true}, SoxCase{"f32_6ch", 32, "floating-point", 6, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PeerCase {
    const char* name;
    int32_t format;
    int32_t bits;
    int channels;
};

class TBPeerReadsOutputTest : public ::testing::TestWithParam<PeerCase> {};

// The library's wave writer writes sines, then sox and ffmpeg, whichever are installed, each
// decode the file to floats that must match the input within the format's precision.
TEST_P(TBPeerReadsOutputTest, SoxAndFfmpegReadWhatWasWritten) {
    const PeerCase c = GetParam();
    vtest::TempDir dir;
    const std::string wav = dir.file("out.wav");
    vtest::Audio a = vtest::makeSilence(48000, c.channels, 4800);
    // Each channel gets its own frequency, 250 * (ch + 1); channel 2, for example, gets 750.
    for (int ch = 0; ch < c.channels; ++ch) vtest::addSine(a, ch, 250.0 * (ch + 1), 0.8);
    {
        TBToolManager tm;
        TBGenericWaveFileOutputHandler out(wav, &tm);
        ASSERT_TRUE(out.SetSettings(48000, c.channels, {}, c.format, c.bits));
        ASSERT_TRUE(out.Write(a.samples.data(), 4800));
        ASSERT_TRUE(out.Close());
    }
    // Half a step of the integer format; sox passes floats through its 2^-24 grid.
    const double tolerance = c.format == kTBSampleFormatFloat ? std::ldexp(1.0, -24) : std::ldexp(1.0, -c.bits);
    int checked = 0;
    if (vtest::haveTool("sox")) {
        const std::string raw = dir.file("sox.raw");
        const vtest::RunResult r = vtest::run({"sox", "-D", wav, "-t", "f32", raw});
        ASSERT_EQ(r.status, 0) << r.err;
        // sox wrongly looks for a second extension size after the extensible part of
        // non-PCM formats (it says the same of ffmpeg's files); anything else is a fault.
        const std::string quirk = "sox WARN wav: wave header missing extended part of fmt chunk\n";
        // sox must print nothing on stderr, except its one known warning, and that only for float
        // files with more than two channels.
        EXPECT_TRUE(r.err.empty() || (r.err == quirk && c.format == kTBSampleFormatFloat && c.channels > 2)) << r.err;
        // "--i -c" prints only the channel count followed by a newline.
        const vtest::RunResult info = vtest::run({"sox", "--i", "-c", wav});
        EXPECT_EQ(info.out, std::to_string(c.channels) + "\n");
        const std::vector<float> got = rawFloats(raw);
        ASSERT_EQ(got.size(), a.samples.size());
        // The extra 1e-9 leaves room for the float-to-double rounding of the comparison.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::fabs(double(got[i]) - a.samples[i]), tolerance + 1e-9) << i;
        ++checked;
    }
    if (vtest::haveTool("ffmpeg")) {
        const std::string raw = dir.file("ffmpeg.raw");
        // "-v error" limits stderr to errors, so any output there counts as a fault below.
        const vtest::RunResult r = vtest::run({"ffmpeg", "-nostdin", "-v", "error", "-i", wav, "-f", "f32le", "-c:a", "pcm_f32le", raw});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "ffmpeg warned";
        const std::vector<float> got = rawFloats(raw);
        ASSERT_EQ(got.size(), a.samples.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::fabs(double(got[i]) - a.samples[i]), tolerance + 1e-9) << i;
        ++checked;
    }
    // Skips only when neither tool checked anything; the comparisons above have already run when
    // one did.
    if (checked == 0) GTEST_SKIP() << "neither sox nor ffmpeg is installed";
}

INSTANTIATE_TEST_SUITE_P(Formats, TBPeerReadsOutputTest,
                         ::testing::Values(PeerCase{"s16", kTBSampleFormatInteger, 16, 2},
                                           PeerCase{"s24", kTBSampleFormatInteger, 24, 2},
                                           PeerCase{"f32", kTBSampleFormatFloat, 32, 1},
                                           PeerCase{"s16_6ch", kTBSampleFormatInteger, 16, 6},
                                           PeerCase{"s24_6ch", kTBSampleFormatInteger, 24, 6},
                                           PeerCase{"f32_6ch", kTBSampleFormatFloat, 32, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// sox writes floats with format tag 3 only; ffmpeg makes the extensible float files
// (more than two channels), and sox reading them is the reference.
TEST(TBSoxReadTest, ExtensibleFloatFromFfmpeg) {
    // ffmpeg makes 0.2 s of pink noise and pans it to 5.1, with each channel a differently scaled
    // copy of c0 and some of them inverted.
    VTEST_REQUIRE_TOOL("sox");
    VTEST_REQUIRE_TOOL("ffmpeg");
    for (const char* codec : {"pcm_f32le", "pcm_f64le"}) {
        vtest::TempDir dir;
        const std::string wav = dir.file("ext.wav"), raw = dir.file("sox.raw");
        const vtest::RunResult made =
            vtest::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "anoisesrc=color=pink:sample_rate=48000:amplitude=0.7:duration=0.2", "-af",
                        "pan=5.1|c0=c0|c1=0.5*c0|c2=-0.7*c0|c3=0.2*c0|c4=-1*c0|c5=0.9*c0", "-c:a", codec, wav});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<uint8_t> header = vtest::readFile(wav);
        ASSERT_GT(header.size(), 46u);
        // 0xFFFE at bytes 20 and 21 marks the extensible layout.
        ASSERT_EQ(header[20] | header[21] << 8, 0xFFFE) << codec;
        // Byte 44 is the first byte of the extensible sub-format GUID, which holds the format
        // code; 3 means IEEE float.
        ASSERT_EQ(header[44], 3) << "IEEE float sub-format";
        const vtest::RunResult back = vtest::run({"sox", "-D", wav, "-t", "f32", raw});
        ASSERT_EQ(back.status, 0) << back.err;
        const std::vector<float> expected = rawFloats(raw);
        int channels = 0;
        const std::vector<float> got = readWithTonbase(wav, channels);
        EXPECT_EQ(channels, 6);
        ASSERT_EQ(got.size(), expected.size()) << codec;
        // 0.2 s at 48000 Hz is 9600 frames per channel.
        ASSERT_EQ(got.size(), size_t(9600) * 6);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::fabs(double(got[i]) - expected[i]), std::ldexp(1.0, -24)) << codec << " sample " << i;
    }
}

// Headerless samples as sox writes them, read with the layout given to the raw handler.
TEST(TBSoxReadTest, RawSamples) {
    VTEST_REQUIRE_TOOL("sox");
    struct Case {
        const char* bits;
        const char* encoding;
        int32_t format;
    };
    for (const Case& c : {Case{"24", "signed-integer", kTBSampleFormatInteger}, Case{"8", "signed-integer", kTBSampleFormatInteger},
                          Case{"64", "floating-point", kTBSampleFormatFloat}}) {
        vtest::TempDir dir;
        const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
        // The same options describe the raw file to both sox calls, and the handler gets the same
        // rate, channels, format and bits through SetSettings, so all three read the bytes alike.
        const std::vector<std::string> layout = {"-r", "44100", "-c", "3", "-b", c.bits, "-e", c.encoding, "-t", "raw"};
        std::vector<std::string> make = {"sox", "-D", "-n"};
        make.insert(make.end(), layout.begin(), layout.end());
        // Three channels: a 300 Hz sine, white noise and a 500 Hz sine.
        make.insert(make.end(), {in, "synth", "0.2", "sine", "300", "whitenoise", "sine", "500", "gain", "-1"});
        ASSERT_EQ(vtest::run(make).status, 0);
        std::vector<std::string> back = {"sox", "-D"};
        back.insert(back.end(), layout.begin(), layout.end());
        back.insert(back.end(), {in, "-t", "f32", out});
        ASSERT_EQ(vtest::run(back).status, 0);
        const std::vector<float> expected = rawFloats(out);
        TBToolManager tm;
        TBGenericRAWFileInputHandler h(in, &tm);
        // Headerless input has no layout of its own, so it is set here before reading.
        ASSERT_TRUE(h.SetSettings(44100, 3, {}, c.format, std::stoi(c.bits)));
        ASSERT_TRUE(h.SetBlockLength(1152));
        std::vector<float> block(1152 * 3), got;
        for (;;) {
            h >> block.data();
            if (!h.IsGood()) break;
            got.insert(got.end(), block.begin(), block.begin() + ptrdiff_t(h.GetFramesRead()) * 3);
        }
        ASSERT_EQ(got.size(), expected.size()) << c.bits;
        // 0.2 s at 44100 Hz is 8820 frames per channel.
        ASSERT_EQ(got.size(), size_t(8820) * 3);
        // The 8- and 24-bit integer samples must match exactly, while 64-bit floats may differ by
        // sox's 2^-24 grid.
        const double tolerance = c.format == kTBSampleFormatFloat ? std::ldexp(1.0, -24) : 0.0;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::fabs(double(got[i]) - expected[i]), tolerance) << c.bits << " sample " << i;
    }
}

// A file that ffmpeg streamed to a pipe: its RIFF and data sizes are placeholders.
TEST(TBPeerFileTest, StreamedWaveFromFfmpeg) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    vtest::TempDir dir;
    const std::string wav = dir.file("piped.wav");
    // ffmpeg writes to standard output, which the shell sends to the file, so ffmpeg cannot go
    // back to fill in the sizes; 0.25 s at 48000 Hz is 12000 frames.
    const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.25 "
                            "-ac 6 -c:a pcm_s16le -f wav pipe:1 > " + wav;
    // sh -c is needed for the redirection.
    ASSERT_EQ(vtest::run({"sh", "-c", cmd}).status, 0);
    int channels = 0;
    const std::vector<float> got = readWithTonbase(wav, channels);
    EXPECT_EQ(channels, 6);
    // All frames must be read even though the header's sizes are not real.
    EXPECT_EQ(got.size(), size_t(12000) * 6);
}

}  // namespace

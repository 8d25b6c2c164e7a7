// velmora_info on a Velmora file, a plain MP3 and garbage; its counts against ffprobe and mpg123,
// and the picture: a PNG that python's zlib and ffmpeg both read, of the size it declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "signals.h"
#include "tool_programs.h"
#include "wav_io.h"

namespace {

// The number after `label` on its report line, -1 when absent.
double reported(const std::string& report, const std::string& label) {
    // Searching for a newline before the label matches the label only at the start of a line after
    // the first, so the first line never matches. stod skips the spaces after the label and stops
    // at the first character that is not part of a number, so "\nframes   1234 ..." yields 1234. A
    // label with no number after it makes stod throw.
    const size_t at = report.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::stod(report.substr(at + 1 + label.size()));
}

class InfoTool : public ::testing::Test {
protected:
    // Each test gets a new TempDir and fresh inputs. A 3-second six-channel mix at 48000 Hz goes
    // through velmora_encoder into six.mp3. A 2-second stereo file at 44100 Hz, with a sweep on
    // channel 0 and noise on channel 1, goes through velmora_mp3enc into plain.mp3.
    void SetUp() override {
        // All three programs are required before any input is made.
        for (const char* p : {"velmora_info", "velmora_encoder", "velmora_mp3enc"}) TTEST_REQUIRE_PROGRAM(p);
        const vtest::Audio six = vtest::makeSixChannelMix(48000, 48000 * 3, 7);
        ASSERT_TRUE(vtest::writeWav(dir_.file("six.wav"), six));
        ASSERT_EQ(vtest::run({ttest::program("velmora_encoder"), dir_.file("six.wav"), velmora()}).status, 0);
        vtest::Audio two = vtest::makeSilence(44100, 2, 44100 * 2);
        vtest::addSweep(two, 0, 100.0, 8000.0, 0.3);
        vtest::addNoise(two, 1, 0.1, 3);
        ASSERT_TRUE(vtest::writeWav(dir_.file("two.wav"), two));
        ASSERT_EQ(vtest::run({ttest::program("velmora_mp3enc"), dir_.file("two.wav"), plain()}).status, 0);
    }
    std::string velmora() const { return dir_.file("six.mp3"); }
    std::string plain() const { return dir_.file("plain.mp3"); }
    vtest::RunResult info(const std::vector<std::string>& args) const {
        // Every call passes -q, which is why the tests can expect an empty error stream on
        // success.
        std::vector<std::string> argv = {ttest::program("velmora_info"), "-q"};
        argv.insert(argv.end(), args.begin(), args.end());
        return vtest::run(argv);
    }
    vtest::TempDir dir_;
};

TEST_F(InfoTool, DescribesAVelmoraFile) {
    const vtest::RunResult r = info({velmora()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The frame count read here is reused to build the exact text of the side info line and to
    // compare with ffprobe.
    const double frames = reported(r.out, "frames");
    EXPECT_GT(frames, 100);
    // The six-channel input is expected to be reported as the 2-channel stream the file holds.
    EXPECT_NE(r.out.find("2 channels, 48000 Hz"), std::string::npos) << r.out;
    EXPECT_EQ(reported(r.out, "bit rate"), 192);
    // Every frame of a Velmora file carries its packet, within the 89-byte ancillary reserve.
    EXPECT_NE(r.out.find("side info     " + std::to_string(int(frames)) + " of " + std::to_string(int(frames)) + " frames"),
              std::string::npos)
        << r.out;
    const size_t sizes = r.out.find("packet size   min ");
    ASSERT_NE(sizes, std::string::npos);
    int least = 0, most = 0;
    double mean = 0;
    // sscanf starts at the line it found, so the spacing in the format must match the report
    // exactly, and all three numbers must be read.
    ASSERT_EQ(std::sscanf(r.out.c_str() + sizes, "packet size   min %d, mean %lf, max %d", &least, &mean, &most), 3);
    EXPECT_GE(least, 5);
    EXPECT_LE(least, mean);
    EXPECT_LE(mean, most);
    EXPECT_LE(most, 89);
    // The statistics: all 20 bands, the LFE pair in band 0 only.
    EXPECT_NE(r.out.find("\n  19 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("activity"), std::string::npos);

    // ffprobe counts the same frames; mpg123 decodes the same duration.
    if (vtest::haveTool("ffprobe")) {
        const vtest::RunResult p = vtest::run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a",
                                               "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", velmora()});
        // With csv=p=0, ffprobe prints the bare packet count, which must equal the reported frame
        // count.
        EXPECT_EQ(std::stod(p.out), frames);
    }
    if (vtest::haveTool("mpg123")) {
        // mpg123 -s writes raw samples to its output, and wc -c counts their bytes. Dividing by 4
        // (2 channels of 2 bytes) and by 48000 gives seconds, so 576000 bytes is 3 s. The
        // tolerance of 0.0005 s is 24 frames.
        const vtest::RunResult d = ttest::shell("mpg123 -q -s '" + velmora() + "' | wc -c");
        EXPECT_NEAR(reported(r.out, "duration"), std::stod(d.out) / 4 / 48000.0, 0.0005);
    }
}

TEST_F(InfoTool, APlainMp3HasNoSideInformation) {
    const vtest::RunResult r = info({plain()});
    ASSERT_EQ(r.status, 0) << r.err;
    const double frames = reported(r.out, "frames");
    EXPECT_GT(frames, 50);
    EXPECT_NE(r.out.find("side info     0 of " + std::to_string(int(frames)) + " frames"), std::string::npos) << r.out;
    // A file without side information has no packet size line and no statistics.
    EXPECT_EQ(r.out.find("packet size"), std::string::npos);
    EXPECT_EQ(r.out.find("activity"), std::string::npos);
    // Nothing to draw: refused, and no picture.
    const vtest::RunResult plot = info({plain(), "--plot", dir_.file("plain.png")});
    // Asking for a plot must fail with status 1 and must not create the picture file.
    EXPECT_EQ(plot.status, 1);
    EXPECT_NE(plot.err.find("no spatial side information"), std::string::npos) << plot.err;
    EXPECT_FALSE(vtest::fileExists(dir_.file("plain.png")));
}

TEST_F(InfoTool, RefusesWhatIsNoMp3) {
    // Two files that are not MP3: 20000 'a' bytes, and an empty file. Both must be refused the
    // same way, with nothing on the standard output.
    ASSERT_TRUE(vtest::writeFile(dir_.file("text.mp3"), std::vector<uint8_t>(20000, 'a')));
    ASSERT_TRUE(vtest::writeFile(dir_.file("empty.mp3"), {}));
    for (const char* name : {"text.mp3", "empty.mp3"}) {
        const vtest::RunResult r = info({dir_.file(name)});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_NE(r.err.find("velmora_info: no MPEG audio stream found in"), std::string::npos) << r.err;
    }
}

// The standard input gives the same report as the file (but for the name).
TEST_F(InfoTool, ReadsTheStandardInput) {
    const vtest::RunResult file = info({velmora()});
    // The operand "-" makes the tool read the standard input, and cat in front turns that input
    // into a pipe.
    const vtest::RunResult piped = ttest::shell("cat '" + velmora() + "' | '" + ttest::program("velmora_info") + "' -q -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Everything from the first newline on is kept, which drops the line that names the input. An
    // output with no newline makes substr throw.
    auto withoutName = [](const std::string& s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(withoutName(piped.out), withoutName(file.out));
}

TEST_F(InfoTool, PlotIsAPngThatDecodes) {
    const std::string png = dir_.file("cues.png");
    const vtest::RunResult r = info({velmora(), "--plot", png});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(vtest::fileExists(png));
    // The check runs only where python3 is installed. It verifies the signature, each chunk's CRC,
    // and that the image data inflates to height * (width + 1) bytes.
    if (vtest::haveTool("python3")) {
        // Signature, every chunk's CRC, the image data inflating to height x (1 + width) bytes.
        const char* check =
            "import struct, sys, zlib\n"
            "b = open(sys.argv[1], 'rb').read()\n"
            "assert b[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
            "at, data, w, h = 8, b'', 0, 0\n"
            "while at < len(b):\n"
            "    n, t = struct.unpack('>I4s', b[at:at + 8])\n"
            "    body = b[at + 8:at + 8 + n]\n"
            "    assert struct.unpack('>I', b[at + 8 + n:at + 12 + n])[0] == zlib.crc32(t + body), t\n"
            "    if t == b'IHDR': w, h = struct.unpack('>II', body[:8])\n"
            "    if t == b'IDAT': data += body\n"
            "    at += 12 + n\n"
            "assert len(zlib.decompress(data)) == h * (w + 1)\n"
            "print(w, h)\n";
        // With -c, the PNG path reaches the script as sys.argv[1], and the script prints the width
        // and height.
        const vtest::RunResult p = vtest::run({"python3", "-c", check, png});
        ASSERT_EQ(p.status, 0) << p.err;
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(p.out.c_str(), "%d %d", &w, &h), 2);
        EXPECT_GT(w, 800);
        EXPECT_GT(h, 400);
        if (vtest::haveTool("ffmpeg")) {
            const vtest::RunResult f = vtest::run({"ffmpeg", "-v", "error", "-nostdin", "-i", png, "-f", "rawvideo",
                                                   "-pix_fmt", "rgb24", dir_.file("cues.rgb")});
            ASSERT_EQ(f.status, 0) << f.err;
            // rgb24 takes 3 bytes per pixel, so a 900 x 500 picture gives 1,350,000 bytes. The
            // cast to long long keeps the product from overflowing an int.
            EXPECT_EQ(vtest::fileSize(dir_.file("cues.rgb")), (long long)w * h * 3);
        }
    }
}

}  // namespace

// Streams from the frame writer decoded by peers: ffmpeg (CRC checked, and with strict bitstream
// checks where every part2_3_length must be used exactly) and mpg123. Also the stream parser
// (and through it the codebooks) against streams that LAME wrote.
#include <gtest/gtest.h>

#include <random>

#include "process.h"
#include "signals.h"
#include "stream_parser.h"
#include "wav_io.h"
#include "writer_fixture.h"

namespace {

using mp3::GranuleChannelCoding;
using writertest::Driver;

std::string ffmpegErrors(const std::string& file, const std::string& detect) {
    const vtest::RunResult r = vtest::run({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-err_detect", detect,
                                           "-i", file, "-f", "null", "-"});
    return r.status == 0 ? r.err : "status " + std::to_string(r.status) + ": " + r.err;
}

// mpg123 reports trouble (resync, skipped bytes, bad frames) only among its chatter on stderr:
// every line that is not part of a clean run counts.
std::string mpg123Problems(const std::string& file) {
    const vtest::RunResult r = vtest::run({"mpg123", "-t", file});
    std::string problems = r.status == 0 ? "" : "status " + std::to_string(r.status) + "\n";
    size_t start = 0;
    while (start < r.err.size()) {
        size_t end = r.err.find('\n', start);
        if (end == std::string::npos) end = r.err.size();
        const std::string line = r.err.substr(start, end - start);
        start = end + 1;
        static const char* const kClean[] = {"High Performance MPEG", "\tversion ", "\tfree software",
                                             "Playing MPEG stream", "Directory: ", "MPEG 1.0 L III", "["};
        bool clean = line.empty();
        for (const char* c : kClean) clean = clean || line.rfind(c, 0) == 0;
        if (line.rfind("[", 0) == 0 && line.find("] Decoding of ") == std::string::npos) clean = false;
        if (!clean) problems += line + "\n";
    }
    return problems;
}

struct SilentCase { int mode; int32_t rate; bool crc; int ancillaryMode; };

// All-zero granules with random ancillary packets (and surplus stuffing in part2_3_length)
// decode without a single message.
TEST(WriterOracle, SilentStreamsWithAncillaryDataDecodeCleanly) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    VTEST_REQUIRE_TOOL("mpg123");
    const SilentCase cases[] = {{1, 44100, true, 0}, {1, 48000, false, 1}, {3, 44100, false, 0}, {3, 48000, true, 1},
                                {0, 44100, true, 1}};
    vtest::TempDir dir;
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.rate) + "/" + std::to_string(c.crc));
        Driver d(c.mode, c.rate, c.crc, c.ancillaryMode);
        std::mt19937 rng(uint32_t(c.rate + c.mode));
        const int32_t cap = 712 + (c.ancillaryMode ? 24 : 0);
        for (int i = 0; i < 80; ++i) {
            GranuleChannelCoding gr[2][2];
            for (auto& row : gr)
                for (auto& r : row) {
                    r = writertest::zeroRecord(i % 4);
                    mp3::countGranuleBits(r, d.sr, 0);
                }
            std::vector<uint8_t> packet(rng() % 90);
            for (auto& b : packet) b = uint8_t(rng());
            int32_t count = int32_t(packet.size());
            int32_t marker = i % 17 == 3;
            const int32_t ancBits = 2 * mp3::ancillaryShare(cap, c.ancillaryMode, count, marker, 2);
            ASSERT_GE(d.write(gr, packet, &count, ancBits, &marker), 0);
            ASSERT_EQ(count, 0);
        }
        d.flush();
        const std::string file = dir.file("silent.mp3");
        ASSERT_TRUE(vtest::writeFile(file, d.output));
        EXPECT_EQ(ffmpegErrors(file, "crccheck"), "");
        EXPECT_EQ(mpg123Problems(file), "");
        ASSERT_TRUE(mp3test::parseStream(d.output).ok());
    }
}

// Random spectra of every magnitude and block type, frames without surplus stuffing: ffmpeg's
// buffer check then demands that each granule's Huffman data ends exactly at its
// part2_3_length, which holds only when our code words are the standard's.
TEST(WriterOracle, RandomSpectraUseExactlyTheirBits) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    VTEST_REQUIRE_TOOL("mpg123");
    vtest::TempDir dir;
    for (int variant = 0; variant < 3; ++variant) {
        const int mode = variant == 1 ? 3 : 1;
        const int32_t rate = variant == 2 ? 48000 : 44100;
        Driver d(mode, rate, variant != 1);
        std::mt19937 rng(uint32_t(11 + variant));
        const int maxima[] = {1, 3, 7, 15, 16, 40, 200, 1500, 8206};
        for (int i = 0; i < 60; ++i) {
            int index, padding;
            mp3::FrameSizeControl probe = d.control;
            probe.choose(&index, &padding);
            // Spend more than the frame could add to a full reservoir: no surplus is then
            // stuffed into part2_3_length.
            const int32_t available = d.available(index, padding, 0);
            const int32_t frameBits = mp3::frameBitsOf(index, rate) + 8 * padding;
            const int32_t floor = available - mp3::FrameWriter::maxReservoirBits(frameBits);
            GranuleChannelCoding gr[2][2];
            for (int attempt = 0;; ++attempt) {
                for (int g = 0; g < 2; ++g)
                    for (int ch = 0; ch < d.channels(); ++ch)
                        gr[g][ch] = writertest::randomRecord(rng, d.sr, int(rng() % 4), maxima[rng() % 9]);
                d.fit(gr, available - int32_t(rng() % 64), variant);
                int32_t total = 0;
                for (int g = 0; g < 2; ++g)
                    for (int ch = 0; ch < d.channels(); ++ch) total += gr[g][ch].part2_3Length;
                ASSERT_LT(attempt, 500);
                if (total > floor) break;
            }
            ASSERT_GE(d.write(gr, {}, nullptr, 0, nullptr), 0) << i;
        }
        d.flush();
        const std::string file = dir.file("random.mp3");
        ASSERT_TRUE(vtest::writeFile(file, d.output));
        EXPECT_EQ(ffmpegErrors(file, "crccheck+bitstream+buffer"), "") << variant;
        EXPECT_EQ(mpg123Problems(file), "") << variant;
    }
}

// LAME's streams read by the parser: every granule decodes within its part2_3_length, and the
// count1 data end exactly where part2_3_length says.
TEST(WriterOracle, ParserReadsLameStreams) {
    VTEST_REQUIRE_TOOL("lame");
    vtest::TempDir dir;
    for (int32_t rate : {44100, 48000}) {
        vtest::Audio a = vtest::makeSilence(rate, 2, rate * 3 / 2);
        vtest::addNoise(a, 0, 0.3, 1);
        vtest::addSine(a, 1, 440.0, 0.5);
        vtest::addSweep(a, 1, 50.0, 18000.0, 0.2);
        for (int k = 0; k < 10; ++k) vtest::addClick(a, k % 2, int64_t(k) * rate / 7, 0.9f);
        const std::string wav = dir.file("in.wav"), mp3 = dir.file("lame.mp3");
        ASSERT_TRUE(vtest::writeWav(wav, a));
        for (const char* bitrate : {"192", "320", "128"}) {
            ASSERT_EQ(vtest::run({"lame", "--quiet", "-t", "-b", bitrate, "--cbr", wav, mp3}).status, 0);
            const mp3test::ParsedStream p = mp3test::parseStream(vtest::readFile(mp3));
            ASSERT_TRUE(p.ok()) << p.error;
            ASSERT_GT(p.frames.size(), 40u);
            int nonzero = 0;
            for (const auto& f : p.frames)
                for (int g = 0; g < 2; ++g)
                    for (int ch = 0; ch < f.channels; ++ch) {
                        const auto& gr = f.gr[g][ch];
                        EXPECT_FALSE(gr.error);
                        EXPECT_FALSE(gr.count1Overrun);
                        for (int v : gr.values) nonzero += v != 0;
                    }
            EXPECT_GT(nonzero, 10000) << bitrate;
        }
    }
}

}  // namespace

// Stream analyser: constant bit rate, Xing (with and without table of contents) and VBRI
// headers, seek offsets for each, and hostile headers that must give sane figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mpeg1_frames.h"
#include "stream_analyser.h"

namespace {

using velmora::StreamAnalyser;
using velmora::StreamInfoRecord;

// 144 * 128000 / 44100 is 417.96, truncated to 417 bytes per frame when there is no padding byte.
constexpr size_t kFrame = 417;  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, no padding

// Writes v big-endian, most significant byte first, as the Xing and VBRI fields are stored.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// Writes the low 16 bits of v big-endian.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Frames of 128 kbit/s stereo; the first carries a Xing header with the given fields.
std::vector<uint8_t> xingStream(uint32_t flags, uint32_t frames, uint32_t bytes, bool toc) {
    std::vector<uint8_t> b = vtest::mpeg1Frames(8, 0, 9);
    // In an MPEG-1 stereo frame the 4-byte header and 32 bytes of side information come first, so
    // the tag starts at byte 36.
    size_t at = 36;
    std::memcpy(&b[at], "Xing", 4);
    put32(b, at + 4, flags);
    at += 8;
    // Flag bit 1 adds the frame count and bit 2 the byte count, each taking the next 4 bytes in
    // that order.
    if (flags & 1) put32(b, at, frames), at += 4;
    if (flags & 2) put32(b, at, bytes), at += 4;
    if (toc)
        for (int i = 0; i < 100; ++i) b[at + size_t(i)] = uint8_t(2 * i);
    return b;
}

// The first frame carries a VBRI header: byte count, frame count and a table of 2-byte entries.
std::vector<uint8_t> vbriStream(uint32_t bytes, uint32_t frames, std::vector<uint32_t> entries, uint32_t scale,
                                uint32_t entrySize, uint32_t framesPerEntry, uint32_t declaredEntries = 0) {
    std::vector<uint8_t> b = vtest::mpeg1Frames(8, 0, 9);
    const size_t at = 36;
    std::memcpy(&b[at], "VBRI", 4);
    put16(b, at + 4, 1);
    put32(b, at + 10, bytes);
    put32(b, at + 14, frames);
    // A nonzero declaredEntries lets the header claim more table entries than are actually
    // written.
    put16(b, at + 18, declaredEntries ? declaredEntries : uint32_t(entries.size()));
    put16(b, at + 20, scale);
    put16(b, at + 22, entrySize);
    put16(b, at + 24, framesPerEntry);
    for (size_t k = 0; k < entries.size(); ++k) put16(b, at + 26 + 2 * k, entries[k]);
    return b;
}

StreamInfoRecord analyse(StreamAnalyser& a, const std::vector<uint8_t>& b, int64_t fileSize) {
    StreamInfoRecord r;
    // init returns 1 when it finds a stream, and information then fills the record.
    EXPECT_EQ(a.init(b.data(), uint32_t(b.size()), fileSize), 1);
    EXPECT_TRUE(a.information(&r));
    return r;
}

TEST(Analyser, ConstantBitRateStereoAndMono) {
    for (bool mono : {false, true}) {
        StreamAnalyser a;
        const std::vector<uint8_t> b = vtest::mpeg1Frames(20, 0, 9, mono);
        // The length comes from the file size, not from the 20 frames present: 41700 bytes * 8 /
        // 128000 bit/s is 2.606 s.
        const StreamInfoRecord r = analyse(a, b, 100 * kFrame);
        EXPECT_EQ(r.bitrate, 128000);
        EXPECT_EQ(r.channels, mono ? 1 : 2);
        EXPECT_EQ(r.sampleRate, 44100);
        EXPECT_EQ(r.lengthMs, 2606);  // 41700 bytes at 16000 bytes/s
        EXPECT_EQ(r.hasXing + r.hasVbri + r.hasSeekTable, 0);
        EXPECT_EQ(a.seekOffset(50.0f), 20848);  // 1303 ms at 16 bytes/ms
        EXPECT_EQ(a.seekOffset(0.0f), 0);
        // 2606 ms * 16 bytes/ms is 41696, four bytes short of the file because the length was
        // truncated to whole milliseconds.
        EXPECT_EQ(a.seekOffset(100.0f), 41696);  // the whole 2606 ms
    }
}

TEST(Analyser, SkipsAnId3TagAndFalseSyncBeforeTheFirstFrame) {
    std::vector<uint8_t> b(337, 0);
    std::memcpy(b.data(), "ID3\x03\x00\x00\x00\x00\x02\x22", 10);  // body 290 bytes: tag of 300
    const uint8_t falseSync[] = {0xFF, 0xFB, 0x90, 0x00};            // a header not followed by another
    std::memcpy(&b[310], falseSync, 4);
    const std::vector<uint8_t> frames = vtest::mpeg1Frames(10, 1, 11);
    b.insert(b.end(), frames.begin(), frames.end());
    StreamAnalyser a;
    // The 48000 bytes after the tag and junk last 2000 ms at 24000 bytes/s, and seek offsets
    // include the 337-byte stream start.
    const StreamInfoRecord r = analyse(a, b, 337 + 48000);
    EXPECT_EQ(a.streamStart(), 337);
    EXPECT_EQ(r.sampleRate, 48000);
    EXPECT_EQ(r.bitrate, 192000);
    EXPECT_EQ(r.lengthMs, 2000);
    EXPECT_EQ(a.seekOffset(50.0f), 337 + 24000);
}

TEST(Analyser, XingWithTableOfContents) {
    StreamAnalyser a;
    // Flags 15 set the frame count, byte count and table bits.
    const StreamInfoRecord r = analyse(a, xingStream(15, 1000, 400000, true), 400000);
    EXPECT_EQ(r.hasXing, 1);
    EXPECT_EQ(r.hasSeekTable, 1);
    EXPECT_EQ(r.lengthMs, 26122);  // 1000 * 1152 / 44100 s
    // The bit rate is the byte count over the length: bytes * 8000 / ms.
    EXPECT_EQ(r.bitrate, int32_t(int64_t(400000) * 8000 / 26122));
    EXPECT_EQ(a.seekOffset(50.0f), 156250);       // entry 100 of 256
    EXPECT_EQ(a.seekOffset(99.5f), 354687);       // halfway from entry 198 to the end (256)
    EXPECT_EQ(a.seekOffset(100.0f), 400000);
    // Positions above 100 clamp to the byte count, and negative ones clamp to 0.
    EXPECT_EQ(a.seekOffset(250.0f), 400000);
    EXPECT_EQ(a.seekOffset(-3.0f), 0);
}

TEST(Analyser, XingWithoutTableSeeksByTime) {
    StreamAnalyser a;
    // Flags 3 carry both counts but no table, so seeking falls back to time times bit rate.
    const StreamInfoRecord r = analyse(a, xingStream(3, 1000, 400000, false), 400000);
    EXPECT_EQ(r.hasXing, 1);
    EXPECT_EQ(r.hasSeekTable, 0);
    const double t = 0.25 * r.lengthMs;
    EXPECT_EQ(a.seekOffset(25.0f), int64_t(t / 1000.0 * r.bitrate / 8.0));
    // The bit rate is 3200000000 / 26122, which gives 122502; 6530.5 ms * 122502 / 8000 is
    // 99999.9, truncated to 99999.
    EXPECT_NEAR(double(a.seekOffset(25.0f)), 100000.0, 10.0);
}

TEST(Analyser, LameInfoHeaderCountsAsXing) {
    std::vector<uint8_t> b = xingStream(1, 100, 0, false);
    // Replacing the tag with "Info" must still be read as a Xing header carrying the frame count
    // of 100.
    std::memcpy(&b[36], "Info", 4);
    StreamAnalyser a;
    EXPECT_EQ(analyse(a, b, 100 * kFrame).lengthMs, 2612);  // 100 * 1152 / 44100 s
}

TEST(Analyser, VbriTable) {
    StreamAnalyser a;
    // Entries of 2 bytes scaled by 2: segments of 200, 400, 600, 800 bytes of 10 frames each.
    const StreamInfoRecord r = analyse(a, vbriStream(2000, 40, {100, 200, 300, 400}, 2, 2, 10), 4000);
    EXPECT_EQ(r.hasVbri, 1);
    EXPECT_EQ(r.hasSeekTable, 1);
    // 40 frames * 1152 / 44100 is 1.0449 s, truncated to 1044 ms.
    EXPECT_EQ(r.lengthMs, 1044);
    EXPECT_EQ(r.bitrate, 2000 * 8000 / 1044);
    // 50 %: 522 ms is frame 19, 9 frames into segment 1 (bytes 200..600).
    EXPECT_EQ(a.seekOffset(50.0f), 560);
    // 100 %: frame 39, 9 frames into the last segment, which ends at the byte count.
    EXPECT_EQ(a.seekOffset(100.0f), 1920);
    EXPECT_EQ(a.seekOffset(0.0f), 0);
}

TEST(Analyser, FreeFormatBitRateFromTheFrameDistance) {
    std::vector<uint8_t> b(3000, 0);
    // Free-format headers every 300 bytes, so the bit rate must come from the distance between two
    // of them.
    for (size_t at = 0; at + 4 <= b.size(); at += 300) vtest::putHeader(b, at, vtest::mpeg1Header(0, 0, false));
    StreamAnalyser a;
    const StreamInfoRecord r = analyse(a, b, 30000);
    EXPECT_EQ(r.bitrate, 91875);  // 300 bytes = 144 * bitrate / 44100
    EXPECT_EQ(r.lengthMs, 2612);
    // 1306 ms * 91875 / 8000 is 14998.6, truncated to 14998.
    EXPECT_EQ(a.seekOffset(50.0f), 14998);  // 1306 ms at 91875 bit/s
}

TEST(Analyser, RefusesBytesWithoutAStream) {
    std::vector<std::vector<uint8_t>> cases;
    cases.push_back(std::vector<uint8_t>(4096, 0));
    std::vector<uint8_t> badRate = vtest::mpeg1Frames(4, 0, 9), badBitrate = badRate, badLayer = badRate;
    for (size_t at = 0; at < badRate.size(); at += kFrame) {
        // Sampling-frequency index 3, bitrate index 15 and layer bits 00 are all reserved values
        // in MPEG-1 headers, so none of these is a stream.
        badRate[at + 2] |= 0x0C;      // sampling-frequency index 3
        badBitrate[at + 2] |= 0xF0;   // bitrate index 15
        badLayer[at + 1] &= 0xF9;     // layer 0
    }
    cases.push_back(badRate);
    cases.push_back(badBitrate);
    cases.push_back(badLayer);
    std::vector<uint8_t> bigTag = vtest::mpeg1Frames(4, 0, 9);
    // The four size bytes 00 01 00 00 are read seven bits each: 1 << 14 is 16384 bytes, past the
    // end of the frames.
    std::memcpy(bigTag.data(), "ID3\x03\x00\x00\x00\x01\x00\x00", 10);  // 16 kB tag over 1.6 kB
    cases.push_back(bigTag);
    std::vector<uint8_t> loneFree(1000, 0);
    // A single free-format header has no second header to measure the frame length from.
    vtest::putHeader(loneFree, 0, vtest::mpeg1Header(0, 0, false));
    cases.push_back(loneFree);
    for (size_t i = 0; i < cases.size(); ++i) {
        StreamAnalyser a;
        StreamInfoRecord r;
        EXPECT_EQ(a.init(cases[i].data(), uint32_t(cases[i].size()), 100000), 0) << i;
        EXPECT_FALSE(a.information(&r));
        // A refused stream still answers seekOffset, with 0.
        EXPECT_EQ(a.seekOffset(50.0f), 0);
    }
}

// Headers that lie: every figure stays finite, non-negative and within the stream.
TEST(Analyser, HostileHeadersGiveSaneFigures) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t fileSize;
    };
    std::vector<uint8_t> truncatedToc = xingStream(7, 1000, 40000, true);
    // 36 + 16 bytes reach the end of the byte count, so only 50 of the 100 table entries survive.
    truncatedToc.resize(36 + 16 + 50);
    std::vector<uint8_t> truncatedVbri = vbriStream(2000, 40, {100, 200}, 2, 2, 10, 65535);
    const Case cases[] = {
        {"xing zero frames", xingStream(1, 0, 0, false), 40000},
        {"xing zero bytes, zero file", xingStream(3, 100, 0, false), 0},
        {"xing truncated toc", truncatedToc, 40000},
        {"xing huge counts, no file size", xingStream(3, 0xFFFFFFFF, 0xFFFFFFFF, false), 0},
        {"xing huge bytes, 1 TiB file", xingStream(7, 10, 0xFFFFFFFF, true), int64_t(1) << 40},
        {"xing bytes beyond the file", xingStream(7, 1000, 400000, true), 5000},
        {"vbri zero frames per entry", vbriStream(2000, 40, {100, 200}, 2, 2, 0), 4000},
        {"vbri table beyond the bytes", truncatedVbri, 4000},
        {"vbri zero scale", vbriStream(2000, 40, {100, 200}, 0, 2, 10), 4000},
        {"vbri entry size 7", vbriStream(2000, 40, {100, 200}, 2, 7, 10), 4000},
        {"vbri zero frames", vbriStream(2000, 0, {100, 200}, 2, 2, 10), 4000},
        {"vbri zero bytes and frames", vbriStream(0, 0, {0xFFFF, 0xFFFF}, 0xFFFF, 2, 1), 0},
        {"cbr negative file size", vtest::mpeg1Frames(8, 0, 9), -5},
        {"cbr zero file size", vtest::mpeg1Frames(8, 0, 9), 0},
        {"cbr 1 TiB file", vtest::mpeg1Frames(8, 0, 9), int64_t(1) << 40},
        {"cbr largest file size", vtest::mpeg1Frames(8, 0, 9), std::numeric_limits<int64_t>::max()},
    };
    // Apart from the two infinities and NaN, the positions rise; checking only non-negative,
    // non-NaN ones keeps the monotonic test meaningful up to +infinity.
    const float positions[] = {-5.0f, 0.0f, 0.001f, 33.3f, 50.0f, 99.99f, 100.0f, 1e9f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StreamAnalyser a;
        const StreamInfoRecord r = analyse(a, k.bytes, k.fileSize);
        EXPECT_GT(r.bitrate, 0);
        EXPECT_GE(r.lengthMs, 0);
        // The stream never reaches beyond the file when its size is known.
        const int64_t limit = k.fileSize > 0 ? k.fileSize : int64_t(0xFFFFFFFF);
        int64_t previous = 0;
        for (float p : positions) {
            const int64_t offset = a.seekOffset(p);
            EXPECT_GE(offset, 0) << p;
            EXPECT_LE(offset, limit) << p;
            // Negative positions and NaN are left out of the ordering check but must still give an
            // offset inside 0..limit.
            if (p >= 0.0f && !std::isnan(p)) {
                EXPECT_GE(offset, previous) << p;
                previous = offset;
            }
        }
    }
}

}  // namespace

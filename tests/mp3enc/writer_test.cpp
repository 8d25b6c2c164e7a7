// Frame writer: streams written from synthetic granule records are read back by the
// independent stream parser — side information, scalefactors, decoded values, part2_3_length
// against the bits present, reservoir, stuffing, marker, ancillary placement, CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "crc.h"
#include "granule_writer.h"
#include "stream_parser.h"
#include "writer_fixture.h"

namespace {

using mp3::GranuleChannelCoding;
using writertest::Driver;
using writertest::Sent;

// Everything the parser reads must be what was handed in.
void expectStreamMatches(const Driver& d, const mp3test::ParsedStream& p, int mode, bool crc) {
    ASSERT_TRUE(p.ok()) << p.error;
    ASSERT_EQ(p.frames.size(), d.frames.size());
    int64_t total = 0;
    for (size_t i = 0; i < p.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const mp3test::ParsedFrame& f = p.frames[i];
        const Sent& s = d.frames[i];
        total += f.size;
        EXPECT_EQ(f.bitrateIndex, s.index);
        EXPECT_EQ(f.padding, s.padding);
        EXPECT_EQ(f.mode, mode);
        EXPECT_EQ(f.modeExtension, mode == 1 ? 1 : 0);
        EXPECT_EQ(f.privateBit, 1);
        EXPECT_EQ(f.copyright, 0);
        EXPECT_EQ(f.original, 1);
        EXPECT_EQ(f.emphasis, 0);
        EXPECT_EQ(f.protectedByCrc, crc);
        EXPECT_TRUE(f.crcOk);
        EXPECT_EQ(f.mainDataBegin, s.mainDataBegin);
        EXPECT_LE(f.mainDataBegin, 511);
        EXPECT_EQ(f.scfsi[0] | f.scfsi[1], 0);
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < f.channels; ++c) {
                SCOPED_TRACE("granule " + std::to_string(g) + " channel " + std::to_string(c));
                const mp3test::ParsedGranule& pg = f.gr[g][c];
                const GranuleChannelCoding& r = s.gr[g][c];
                ASSERT_FALSE(pg.error);
                EXPECT_EQ(pg.part2_3Length, r.part2_3Length);
                EXPECT_EQ(pg.bigValues, r.bigValues);
                EXPECT_EQ(pg.globalGain, r.globalGain + 150);
                EXPECT_EQ(pg.scalefacCompress, r.scalefacCompress);
                EXPECT_EQ(pg.blockType, r.blockType);
                EXPECT_EQ(pg.windowSwitching, r.blockType != 0);
                EXPECT_EQ(pg.mixedBlock, 0);
                EXPECT_EQ(pg.preflag, 0);
                EXPECT_EQ(pg.scalefacScale, r.scalefacScale);
                EXPECT_EQ(pg.count1Table, r.count1Table);
                for (int k = 0; k < r.regionCount; ++k) EXPECT_EQ(pg.tableSelect[k], r.tableSelect[k]);
                if (r.blockType == 0) {
                    EXPECT_EQ(pg.region0Count, r.region0Count);
                    EXPECT_EQ(pg.region1Count, r.region1Count);
                } else {
                    for (int w = 0; w < 3; ++w) EXPECT_EQ(pg.subblockGain[w], r.subblockGain[w]);
                }
                const int nsf = r.blockType == 2 ? 36 : 21;
                for (int k = 0; k < nsf; ++k)
                    EXPECT_EQ(pg.scalefac[k], r.scalefac[k] == mp3::kNoScalefactor ? 0 : r.scalefac[k]) << k;
                EXPECT_EQ(pg.part2Bits, r.part2Bits);
                int32_t expect[576];
                mp3::bitstreamOrder(r, d.sr, expect);
                for (int k = 0; k < 576; ++k) ASSERT_EQ(pg.values[k], expect[k]) << "line " << k;
                // part2_3_length against the bits present: the data as counted, then only one-bits.
                const int32_t counted = s.counted[g][c];
                EXPECT_EQ(pg.part2Bits + pg.bigValueBits <= counted, true);
                int ones = 0;
                for (int64_t b = pg.startBit + counted; b < pg.startBit + r.part2_3Length; ++b) ones += p.bitAt(b);
                EXPECT_EQ(ones, r.part2_3Length - counted);
            }
        // The frame's ancillary area: zero stuffing, then the marker and ancillary bytes.
        // The last frame's area runs on into the zero bytes of the flush.
        const bool lastFrame = i + 1 == p.frames.size();
        const size_t area = f.ancillary.size() - (lastFrame ? size_t(d.reservoirAtFlush) : 0);
        ASSERT_GE(area, s.ancillaryTail.size());
        const size_t lead = area - s.ancillaryTail.size();
        EXPECT_TRUE(std::equal(s.ancillaryTail.begin(), s.ancillaryTail.end(), f.ancillary.begin() + int64_t(lead)));
        EXPECT_TRUE(std::all_of(f.ancillary.begin(), f.ancillary.begin() + int64_t(lead),
                                [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(total, int64_t(d.output.size()));
}

struct StreamCase {
    int mode;
    int32_t sampleRate;
    bool crc;
    int search;
    int maxValue;
};

class RandomRecords : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RandomRecords, ParseBackEverything) {
    const StreamCase c = GetParam();
    Driver d(c.mode, c.sampleRate, c.crc);
    ASSERT_TRUE(d.ok);
    std::mt19937 rng(uint32_t(c.mode * 7 + c.sampleRate + c.crc * 3 + c.search + c.maxValue));
    const int frames = 24;
    for (int i = 0; i < frames; ++i) {
        GranuleChannelCoding gr[2][2];
        for (int g = 0; g < 2; ++g)
            for (int ch = 0; ch < d.channels(); ++ch) {
                const int bt = std::uniform_int_distribution<int>(0, 3)(rng);
                gr[g][ch] = writertest::randomRecord(rng, d.sr, bt, c.maxValue);
            }
        // Alternate between thin frames (reservoir fills, surplus stuffing) and greedy ones.
        const int32_t budget = d.available(11, 1, 0) - (i % 3 == 0 ? 0 : std::uniform_int_distribution<int>(0, 3000)(rng));
        d.fit(gr, std::max(budget, 400), c.search);
        ASSERT_GE(d.write(gr, {}, nullptr, 0, nullptr), 0) << i;
    }
    d.flush();
    const mp3test::ParsedStream p = mp3test::parseStream(d.output);
    expectStreamMatches(d, p, c.mode, c.crc);
}

INSTANTIATE_TEST_SUITE_P(Streams, RandomRecords,
                         ::testing::Values(StreamCase{1, 44100, false, 0, 40}, StreamCase{1, 44100, true, 1, 9000},
                                           StreamCase{0, 48000, true, 0, 300}, StreamCase{3, 44100, false, 1, 16},
                                           StreamCase{3, 48000, true, 0, 8206}, StreamCase{2, 48000, false, 0, 3}));

TEST(FrameWriter, AllZeroGranulesAndScalefactorLimits) {
    Driver d(1, 44100, false);
    for (int i = 0; i < 6; ++i) {
        GranuleChannelCoding gr[2][2];
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < 2; ++c) {
                gr[g][c] = writertest::zeroRecord(i % 4);
                if (i >= 3) {  // scalefactors at the partition limits: 15 and 7
                    const int n = gr[g][c].blockType == 2 ? 36 : 21, half = gr[g][c].blockType == 2 ? 18 : 11;
                    for (int k = 0; k < n; ++k) gr[g][c].scalefac[k] = k < half ? 15 : 7;
                }
                ASSERT_GE(mp3::countGranuleBits(gr[g][c], 0, 0), 0);
            }
        ASSERT_GE(d.write(gr, {}, nullptr, 0, nullptr), 0);
    }
    d.flush();
    expectStreamMatches(d, mp3test::parseStream(d.output), 1, false);
    EXPECT_EQ(d.frames[5].gr[0][0].scalefacCompress, 15);
}

// Surplus with a full reservoir goes first into part2_3_length (multiples of 4, at most 4092,
// granule 0 channel 0 first, the frame's part2_3_length sum capped by 7680), the rest as zeros.
TEST(FrameWriter, StuffingPlacement) {
    Driver d(1, 44100, false, 0, 1, 320000);
    d.forcedIndex = 14;  // 8352-bit frames: no reservoir, surplus beyond the 7680 cap
    GranuleChannelCoding gr[2][2];
    for (auto& row : gr)
        for (auto& r : row) {
            r = writertest::zeroRecord();
            r.quant[0] = 3;  // 5 + 1... an odd count keeps a remainder in zero stuffing
            mp3::countGranuleBits(r, 0, 0);
        }
    const int32_t each = gr[0][0].part2_3Length;
    Sent s;
    ASSERT_GE(d.write(gr, {}, nullptr, 0, nullptr, &s), 0);
    const int32_t hsi = d.hsi();
    const int32_t surplus = 8352 - hsi - 4 * each;
    const int32_t g00 = std::min(4092 - each, surplus) / 4 * 4;
    EXPECT_EQ(s.gr[0][0].part2_3Length, each + g00);
    const int32_t g01 = std::max(0, std::min({7680 - hsi - 4 * each - g00, 4092 - each, surplus - g00})) / 4 * 4;
    EXPECT_EQ(s.gr[0][1].part2_3Length, each + g01);
    int32_t sum = 0;
    for (auto& row : s.gr)
        for (auto& r : row) sum += r.part2_3Length;
    EXPECT_LE(sum, 7680 - hsi);
    EXPECT_EQ(s.result, 8352);
    d.flush();
    const auto p = mp3test::parseStream(d.output);
    expectStreamMatches(d, p, 1, false);
    EXPECT_EQ(int64_t(p.frames[0].ancillary.size()), (8352 - hsi - sum) / 8);  // zero stuffing only
    EXPECT_EQ(p.frames[0].gr[0][0].part2_3Length, s.gr[0][0].part2_3Length);

    // 44100 Hz, 192 kbit/s: thin frames fill the reservoir to its largest size (frames of 5016
    // bits leave 2664), then the surplus goes into part2_3_length.
    Driver e(1, 44100, false);
    for (int i = 0; i < 4; ++i) {
        GranuleChannelCoding z[2][2];
        for (auto& row : z)
            for (auto& r : row) {
                r = writertest::zeroRecord();
                mp3::countGranuleBits(r, 0, 0);
            }
        Sent t;
        ASSERT_GE(e.write(z, {}, nullptr, 0, nullptr, &t), 0);
        const int32_t frameBits = mp3::frameBitsOf(t.index, 44100) + 8 * t.padding;
        const int32_t surplusBits = 8 * t.mainDataBegin + frameBits - e.hsi() - mp3::FrameWriter::maxReservoirBits(frameBits);
        EXPECT_EQ(t.gr[0][0].part2_3Length, std::min(surplusBits, 4092));
        EXPECT_EQ(t.gr[0][1].part2_3Length, std::max(0, surplusBits - 4092) / 4 * 4);
        EXPECT_EQ(e.writer.reservoirBits(), mp3::FrameWriter::maxReservoirBits(frameBits));
    }
    e.flush();
    expectStreamMatches(e, mp3test::parseStream(e.output), 1, false);
}

// Ancillary packets of 0 to 89 bytes given with a frame's last granule end that frame's main
// data, on a byte boundary after audio and stuffing, in both modes, with and without a full
// reservoir; nothing is lost or shifted and the caller's count drops only by what was placed.
TEST(FrameWriter, AncillaryPlacement) {
    for (int mode : {mp3::kAncillaryRaw, mp3::kAncillaryFramed})
        for (bool full : {true, false}) {
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + (full ? " full" : " tight"));
            Driver d(1, 44100, true, mode);
            const int32_t cap = 712 + (mode == mp3::kAncillaryFramed ? 24 : 0);
            std::mt19937 rng(uint32_t(mode * 2 + full));
            for (int n = 0; n <= 89; ++n) {
                std::vector<uint8_t> packet(static_cast<size_t>(n));
                for (auto& b : packet) b = uint8_t(rng());
                int32_t count = n;
                const int32_t ancBits = (mp3::ancillaryShare(cap, mode, n, 0, 2) * 2) / 8 * 8;
                int index, padding;
                mp3::FrameSizeControl probe = d.control;
                probe.choose(&index, &padding);
                GranuleChannelCoding gr[2][2];
                for (int g = 0; g < 2; ++g)
                    for (int c = 0; c < 2; ++c) gr[g][c] = full ? writertest::zeroRecord() : writertest::randomRecord(rng, 0, g * 2, 60);
                d.fit(gr, full ? 0 : d.available(index, padding, ancBits) - int32_t(rng() % 24));
                ASSERT_GE(d.write(gr, packet, &count, ancBits, nullptr), 0) << n;
                EXPECT_EQ(count, 0) << n;
                EXPECT_EQ(d.frames.back().ancillaryTail.size(), size_t(n ? n + 3 * mode : 0));
            }
            d.flush();
            expectStreamMatches(d, mp3test::parseStream(d.output), 1, true);
        }
}

// Mode 1 with 10 payload bytes: 0xA5, 0x0D, the bytes, their sum with the first two.
TEST(FrameWriter, FramedPacketLayout) {
    uint8_t payload[10];
    for (int i = 0; i < 10; ++i) payload[i] = uint8_t(200 + i);
    uint8_t out[13];
    ASSERT_EQ(mp3::frameAncillary(payload, 10, out), 13);
    EXPECT_EQ(out[0], 0xA5);
    EXPECT_EQ(out[1], 0x0D);
    EXPECT_TRUE(std::equal(payload, payload + 10, out + 2));
    EXPECT_EQ(out[12], uint8_t(std::accumulate(out, out + 12, 0u)));
}

// Bytes the frame has no room for stay with the caller, so that an unplaced packet is seen.
TEST(FrameWriter, AncillaryCountReportsUnplacedBytes) {
    struct Case {
        int mode;
        int32_t count;      // stored with the last granule
        int32_t ancBits;    // the frame's ancillary bits
        int32_t left;       // expected count afterwards
        size_t tail;        // bytes in the ancillary area
    };
    const Case cases[] = {
        {0, 100, 712, 11, 89},   // more than the capacity: 89 placed, 11 left
        {1, 100, 736, 11, 92},
        {0, 10, 120, 0, 10},     // more reserved than stored: the rest is zero stuffing
        {1, 10, 48, 7, 6},       // less reserved than stored (granule 0 carried nothing)
        {1, 10, 24, 10, 0},      // too little for the framing: nothing placed
        {0, 0, 80, 0, 0},
        {1, 300, 4000, 48, 255}, // the framing length byte holds at most 255
        {0, 300, 4000, 44, 256}, // no more than the 256 bytes of a granule slot are read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.count) + "/" + std::to_string(c.ancBits));
        Driver d(1, 44100, false, c.mode);
        std::vector<uint8_t> packet(size_t(std::max(c.count, 1)));
        for (size_t i = 0; i < packet.size(); ++i) packet[i] = uint8_t(i * 7 + 1);
        int32_t count = c.count;
        GranuleChannelCoding gr[2][2];
        for (auto& row : gr)
            for (auto& r : row) {
                r = writertest::zeroRecord();
                mp3::countGranuleBits(r, 0, 0);
            }
        ASSERT_GE(d.write(gr, packet, &count, c.ancBits, nullptr), 0);
        EXPECT_EQ(count, c.left);
        EXPECT_EQ(d.frames.back().ancillaryTail.size(), c.tail);
        d.flush();
        expectStreamMatches(d, mp3test::parseStream(d.output), 1, false);
    }
}

TEST(FrameWriter, SyncMarker) {
    Driver d(1, 44100, true);
    std::vector<uint8_t> packet = {1, 2, 3, 4, 5};
    std::vector<int32_t> offsets;
    for (int i = 0; i < 8; ++i) {
        int32_t count = 5;
        int32_t marker = (i == 2 || i == 5) ? 1 : 0;
        const int32_t ancBits = 2 * mp3::ancillaryShare(712, 0, 5, marker, 2);
        GranuleChannelCoding gr[2][2];
        std::mt19937 rng{uint32_t(i)};
        for (auto& row : gr)
            for (auto& r : row) r = writertest::randomRecord(rng, 0, 0, 20);
        // Thin and full frames, so that a marker also lands in an earlier frame's slot.
        d.fit(gr, i % 2 ? 300 : d.available(11, 1, ancBits) - 16);
        Sent s;
        ASSERT_GE(d.write(gr, packet, &count, ancBits, &marker, &s), 0);
        EXPECT_EQ(marker, 0);
        EXPECT_EQ(s.marker, i == 2 || i == 5);  // stuffing, marker, then the ancillary bytes
        if (s.marker) offsets.push_back(d.writer.markerOffset());
    }
    d.flush();
    expectStreamMatches(d, mp3test::parseStream(d.output), 1, true);
    // The offset names the marker's first byte in the output stream.
    ASSERT_EQ(offsets.size(), 2u);
    uint8_t m[10];
    mp3::makeSyncMarker(m);
    for (int32_t at : offsets) {
        ASSERT_LE(size_t(at) + 10, d.output.size());
        EXPECT_TRUE(std::equal(m, m + 10, d.output.begin() + at)) << at;
    }
    // Marker bytes and CRC-8: B4 00 00 FF FF FF FF 00 00, x^8 + x^6 + x^2 + 1, initial value 0xFF.
    const uint8_t body[9] = {0xB4, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_TRUE(std::equal(body, body + 9, m));
    uint8_t crc = 0xFF;  // bit by bit, apart from the table-free loop of the library
    for (uint8_t b : body)
        for (int k = 7; k >= 0; --k) {
            const bool top = ((crc >> 7) ^ (b >> k)) & 1;
            crc = uint8_t(crc << 1) ^ (top ? 0x45 : 0);
        }
    EXPECT_EQ(m[9], crc);
}

// A marker whose 80 bits were not reserved in the frame's ancillary bits waits for the next frame.
TEST(FrameWriter, MarkerWithoutReservedBitsWaits) {
    Driver d(1, 44100, false);
    GranuleChannelCoding gr[2][2];
    for (auto& row : gr)
        for (auto& r : row) {
            r = writertest::zeroRecord();
            mp3::countGranuleBits(r, 0, 0);
        }
    int32_t marker = 1;
    Sent s;
    ASSERT_GE(d.write(gr, {}, nullptr, 40, &marker, &s), 0);
    EXPECT_EQ(marker, 1);
    EXPECT_FALSE(s.marker);
    ASSERT_GE(d.write(gr, {}, nullptr, 80, &marker, &s), 0);
    EXPECT_EQ(marker, 0);
    EXPECT_TRUE(s.marker);
    d.flush();
    expectStreamMatches(d, mp3test::parseStream(d.output), 1, false);
}

TEST(FrameWriter, RejectsRecordsItCannotWrite) {
    Driver d(1, 44100, false);
    std::mt19937 rng(3);
    GranuleChannelCoding good[2][2];
    for (auto& row : good)
        for (auto& r : row) r = writertest::randomRecord(rng, 0, 0, 30);
    d.fit(good, 2000);
    good[1][1] = writertest::zeroRecord();
    for (int i = 0; i < 100; ++i) good[1][1].quant[i] = i % 5 - 2;
    ASSERT_GT(mp3::countGranuleBits(good[1][1], 0, 0), 0);
    auto broken = [&](auto change) {
        GranuleChannelCoding gr[2][2];
        std::copy(&good[0][0], &good[0][0] + 4, &gr[0][0]);
        change(gr[1][1]);
        return d.write(gr, {}, nullptr, 0, nullptr);
    };
    const int32_t before = d.writer.reservoirBits();
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.part2_3Length -= 1; }), mp3::kFrameInvalidRecord);
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.quant[0] = 9000; }), mp3::kFrameInvalidRecord);
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.tableSelect[0] = 4; }), mp3::kFrameInvalidRecord);
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.region0Count += 1; }), mp3::kFrameInvalidRecord);
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.scalefac[0] = 99; }), mp3::kFrameInvalidRecord);
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.globalGain = 106; }), mp3::kFrameInvalidRecord);
    EXPECT_EQ(broken([](GranuleChannelCoding& r) { r.quant[575] = 1; r.codedLines = 576; }), mp3::kFrameInvalidRecord);
    // Audio beyond the frame plus reservoir.
    GranuleChannelCoding heavy[2][2];
    std::copy(&good[0][0], &good[0][0] + 4, &heavy[0][0]);
    for (auto& row : heavy)
        for (auto& r : row) r.part2_3Length = 4095;
    EXPECT_EQ(d.write(heavy, {}, nullptr, 0, nullptr), mp3::kFrameOverspent);
    EXPECT_EQ(d.writer.reservoirBits(), before);
    EXPECT_EQ(d.writer.pendingFrames(), 0);
    EXPECT_TRUE(d.output.empty());
    ASSERT_GE(d.write(good, {}, nullptr, 0, nullptr), 0);
    d.flush();
    expectStreamMatches(d, mp3test::parseStream(d.output), 1, false);
}

// Frames leave in order once their slot is complete; a full output keeps them pending; the
// flush pads the last ones with zeros and the writer starts afresh after it.
TEST(FrameWriter, AssemblerReleaseAndFlush) {
    Driver d(1, 48000, false);
    std::mt19937 rng(9);
    auto frame = [&](int32_t budget) {
        GranuleChannelCoding gr[2][2];
        for (auto& row : gr)
            for (auto& r : row) r = writertest::randomRecord(rng, 1, 0, 12);
        d.fit(gr, budget);
        return d.write(gr, {}, nullptr, 0, nullptr);
    };
    ASSERT_GE(frame(200), 0);  // thin: the reservoir holds data for the next frame
    EXPECT_EQ(d.writer.pendingFrames(), 1);
    EXPECT_TRUE(d.output.empty());
    d.writer.clearFrameList();
    d.outputCapacity = 100;  // too small for a frame: it waits
    ASSERT_GE(frame(d.available(9, 0, 0)), 0);
    EXPECT_EQ(d.writer.frameList()[0], 0);
    d.outputCapacity = 16384;
    ASSERT_GE(frame(d.available(9, 0, 0)), 0);
    ASSERT_GE(d.writer.frameList()[0], 2);
    EXPECT_EQ(d.writer.frameList()[1], 576);
    d.flush();
    EXPECT_EQ(d.writer.pendingFrames(), 0);
    EXPECT_EQ(d.writer.reservoirBits(), 0);
    EXPECT_EQ(d.output.size() % 576, 0u);
    ASSERT_GE(frame(1000), 0);
    d.flush();
    expectStreamMatches(d, mp3test::parseStream(d.output), 1, false);
}

TEST(FrameWriter, ReopenStartsAfresh) {
    Driver d(1, 44100, false);
    std::mt19937 rng(4);
    auto frame = [&](int32_t* marker) {
        GranuleChannelCoding gr[2][2];
        for (auto& row : gr)
            for (auto& r : row) r = writertest::randomRecord(rng, 0, 0, 12);
        d.fit(gr, 900);
        const int32_t ancBits = marker ? 2 * mp3::ancillaryShare(712, 0, 0, *marker, 2) : 0;
        return d.write(gr, {}, nullptr, ancBits, marker);
    };
    for (int i = 0; i < 3; ++i) ASSERT_GE(frame(nullptr), 0);
    ASSERT_EQ(d.writer.open(1, 192000, 44100, 1, 1, 0, 1, 0), 0);  // now with CRC
    ASSERT_EQ(d.control.open(192000, 44100, 0), 0);
    d.output.clear();
    d.frames.clear();
    EXPECT_EQ(d.writer.reservoirBits(), 0);
    for (int i = 0; i < 3; ++i) {
        int32_t marker = i == 1;
        ASSERT_GE(frame(&marker), 0);
    }
    d.flush();
    expectStreamMatches(d, mp3test::parseStream(d.output), 1, true);
    uint8_t m[10];
    mp3::makeSyncMarker(m);
    ASSERT_LE(size_t(d.writer.markerOffset()) + 10, d.output.size());
    EXPECT_TRUE(std::equal(m, m + 10, d.output.begin() + d.writer.markerOffset()));
}

TEST(FrameWriter, ChannelAccounts) {
    Driver d(1, 44100, false);
    GranuleChannelCoding gr[2][2];
    std::mt19937 rng(5);
    for (auto& row : gr)
        for (auto& r : row) r = writertest::randomRecord(rng, 0, 0, 10);
    d.fit(gr, 1200);
    const int32_t a0 = gr[0][0].part2_3Length + gr[1][0].part2_3Length;
    const int32_t a1 = gr[0][1].part2_3Length + gr[1][1].part2_3Length;
    Sent s;
    const int32_t bits = d.write(gr, {}, nullptr, 160, nullptr, &s);
    ASSERT_GE(bits, 0);
    const int32_t t = bits - d.hsi() - 160 - a0 - a1;  // all stuffing
    const double half = (a0 + a1 + t) * 0.5;
    EXPECT_EQ(d.lastAccounts[0], a0 + 80 + std::clamp<int32_t>(int32_t(std::floor(half - a0 + 0.5)), 0, t));
    EXPECT_EQ(d.lastAccounts[1], a1 + 80 + std::clamp<int32_t>(int32_t(std::floor(half - a1 + 0.5)), 0, t));
}

TEST(BitBuffer, WordsAndBytes) {
    mp3::BitBuffer b(64);
    b.write(0x5, 3);
    b.write(0x1FFFF, 17);   // split into upper part and lower 16 bits
    b.write(0xABC, 12);
    uint8_t out[4];
    ASSERT_EQ(b.bitsAvailable(), 32);
    b.readBytes(out, 4);
    // 101 11111111111111111 101010111100
    const uint32_t v = (0x5u << 29) | (0x1FFFFu << 12) | 0xABC;
    EXPECT_EQ(out[0], v >> 24);
    EXPECT_EQ(out[1], (v >> 16) & 0xFF);
    EXPECT_EQ(out[2], (v >> 8) & 0xFF);
    EXPECT_EQ(out[3], v & 0xFF);
    // Wrapping around the ring keeps the order; an overrun drops the write.
    for (int i = 0; i < 5; ++i) {
        b.write(uint32_t(0x1234 + i), 16);
        b.write(0, 8);
        uint8_t o[3];
        b.readBytes(o, 3);
        EXPECT_EQ((o[0] << 8) | o[1], 0x1234 + i);
    }
    b.write(0, 32);
    b.write(0, 16);
    EXPECT_FALSE(b.overrun());
    b.write(1, 1);
    EXPECT_TRUE(b.overrun());
}

}  // namespace

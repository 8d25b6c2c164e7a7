// Intensity stereo, which LAME never writes: hand-made joint-stereo streams whose right channel
// stops early and carries intensity positions in its scalefactors (MPEG-1 and the lower sampling
// rates, long and short blocks, mixed blocks in MPEG-1, with and without middle/side), decoded
// within 1 LSB of mpg123.
#include <gtest/gtest.h>

#include <string>

#include "framedec_harness.h"
#include "framedec_stream_builder.h"
#include "process.h"
#include "signals.h"

namespace {

using framedec_test::BitWriter;

struct GranuleCode {
    bool shortBlock = false;
    bool mixed = false;
    int scalefacCompress = 0;
    std::vector<int> scalefactors;  // in transmission order
    std::vector<int> slens;         // bits of each
    std::vector<int> lines;         // -1, 0, 1 in coded order, up to a multiple of 4
};

// Main data of one granule and channel: scalefactors, then count1 quadruples of table B (the
// four bits inverted, then a sign for each nonzero line).
int writeGranule(BitWriter& w, const GranuleCode& g) {
    int bits = 0;
    for (size_t i = 0; i < g.scalefactors.size(); ++i) {
        w.put(uint32_t(g.scalefactors[i]), g.slens[i]);
        bits += g.slens[i];
    }
    for (size_t i = 0; i + 3 < g.lines.size(); i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 1) | (g.lines[i + size_t(k)] != 0);
        w.put(15 - v, 4);
        bits += 4;
        for (int k = 0; k < 4; ++k)
            if (g.lines[i + size_t(k)] != 0) {
                w.put(g.lines[i + size_t(k)] < 0, 1);
                ++bits;
            }
    }
    return bits;
}

GranuleCode makeGranule(vtest::Rng& rng, bool lsf, bool right, bool shortBlock, bool mixed, int lines) {
    GranuleCode g;
    g.shortBlock = shortBlock;
    g.mixed = mixed;
    // Scalefactors: 21 long bands; 12 short bands x 3 windows; mixed: the long bands below line
    // 36 (8 in MPEG-1, 6 at the lower rates) and short bands 3..11 x 3 windows.
    const int count = !shortBlock ? 21 : !mixed ? 36 : (lsf ? 6 : 8) + 27;
    if (right) {
        // Positions 0..6 are intensity positions in MPEG-1, 7 marks a band as not intensity coded;
        // the lower sampling rates use 3-bit codes too (7 is the illegal position there).
        g.scalefacCompress = lsf ? 2 * 129 + int(rng.next() & 1u) : 13;  // slen 3 everywhere
        for (int i = 0; i < count; ++i) {
            g.scalefactors.push_back(int(rng.next() % 8));
            g.slens.push_back(3);
        }
    }
    for (int i = 0; i < lines; ++i) {
        const uint32_t r = rng.next() % 4;
        g.lines.push_back(r == 0 ? 1 : r == 1 ? -1 : 0);
    }
    return g;
}

std::vector<uint8_t> intensityStream(bool lsf, int frames, uint64_t seed) {
    vtest::Rng rng(seed);
    framedec_test::StreamParams p;
    p.lsf = lsf;
    p.bitrateIndex = lsf ? 14 : 14;  // 160 kbit/s at 24 kHz, 320 kbit/s at 48 kHz
    std::vector<uint8_t> out;
    const int granules = lsf ? 1 : 2;
    for (int n = 0; n < frames; ++n) {
        const bool shortBlock = (n % 3) == 2;
        // Mixed blocks in MPEG-1 only: mpg123 looks up the intensity positions of a lower-rate
        // mixed block as if it had eight long bands, as MPEG-1 has, so it is no oracle there.
        const bool mixed = !lsf && (n % 6) == 5;
        const uint32_t modeExt = (n % 2) ? 3u : 1u;  // intensity, with middle/side every other frame
        std::vector<GranuleCode> codes;
        for (int gr = 0; gr < granules; ++gr) {
            codes.push_back(makeGranule(rng, lsf, false, shortBlock, mixed, 576));
            codes.push_back(makeGranule(rng, lsf, true, shortBlock, mixed, 4 * int(rng.next() % 50)));
        }
        BitWriter main;
        std::vector<int> part23;
        for (const auto& g : codes) part23.push_back(writeGranule(main, g));
        BitWriter si;
        si.put(0, lsf ? 8 : 9);
        si.put(0, lsf ? 2 : 3);
        if (!lsf) si.put(0, 8);
        for (size_t i = 0; i < codes.size(); ++i) {
            const GranuleCode& g = codes[i];
            si.put(uint32_t(part23[i]), 12);
            si.put(0, 9);                 // big_values
            si.put(190, 8);               // global_gain
            si.put(uint32_t(g.scalefacCompress), lsf ? 9 : 4);
            if (g.shortBlock) {
                si.put(1, 1);
                si.put(2, 2);             // short blocks
                si.put(g.mixed ? 1 : 0, 1);
                si.put(0, 10);            // table_select
                si.put(0, 9);             // subblock gains
            } else {
                si.put(0, 1);
                si.put(0, 15 + 4 + 3);
            }
            if (!lsf) si.put(0, 1);       // preflag
            si.put(0, 1);                 // scalefac_scale
            si.put(1, 1);                 // count1 table B
        }
        const uint32_t h = framedec_test::headerWord(p) | (1u << 6) | (modeExt << 4);
        const size_t start = out.size();
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(h >> s));
        out.insert(out.end(), si.bytes().begin(), si.bytes().end());
        out.insert(out.end(), main.bytes().begin(), main.bytes().end());
        EXPECT_LE(out.size(), start + size_t(framedec_test::frameBytes(p)));
        out.resize(start + size_t(framedec_test::frameBytes(p)), 0);
    }
    return out;
}

class IntensityOracleTest : public ::testing::TestWithParam<bool> {};

TEST_P(IntensityOracleTest, MatchesMpg123WithinOneLsb) {
    VTEST_REQUIRE_TOOL("mpg123");
    const bool lsf = GetParam();
    vtest::TempDir dir;
    const std::vector<uint8_t> stream = intensityStream(lsf, 24, lsf ? 5 : 4);
    const std::string mp3 = dir.file("is.mp3"), raw = dir.file("ref.raw");
    ASSERT_TRUE(vtest::writeFile(mp3, stream));
    const auto r = vtest::run({"mpg123", "-q", "--no-gapless", "-e", "s16", "-O", raw, mp3});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> refBytes = vtest::readFile(raw);
    std::vector<int16_t> ref(refBytes.size() / 2);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = int16_t(refBytes[2 * i] | (refBytes[2 * i + 1] << 8));

    const auto run = framedec_test::decodeStream(stream);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.frames(), 24u);
    const std::vector<int16_t> ours = framedec_test::toPcm16(run.pcm);
    ASSERT_EQ(ours.size(), ref.size());
    const auto d = framedec_test::comparePcm16(ours, ref);
    EXPECT_LE(d.maxAbs, 1) << "first sample off by more than 1: " << d.firstOverOne;
    // The stream is loud enough for the comparison to mean something.
    double energy = 0;
    for (int16_t v : ref) energy += double(v) * v;
    EXPECT_GT(energy / double(ref.size()), 100.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, IntensityOracleTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "LowerSamplingRate" : "Mpeg1");
                         });

}  // namespace

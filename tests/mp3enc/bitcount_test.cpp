// Bit counting: region split, table choice, count1 and scalefac_compress choices against
// brute-force counts over the ISO codebooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bit_count.h"
#include "huffman_tables.h"
#include "sfb_tables.h"

namespace {

using mp3::GranuleChannelCoding;

GranuleChannelCoding blank(int blockType = 0) {
    GranuleChannelCoding g;
    std::memset(&g, 0, sizeof g);
    g.blockType = blockType;
    g.codedLines = 576;
    return g;
}

// Largest magnitude a table can code (tables 4 and 14 code nothing).
int tableRange(int t) {
    const mp3::HuffmanCodebook& b = mp3::kHuffmanCodebooks[t];
    if (t == 0) return 0;
    if (b.width == 0) return -1;
    return b.linbits ? 15 + (1 << b.linbits) - 1 : b.width - 1;
}

// Code length of one pair straight from the codebook arrays.
int refPairBits(int t, int x, int y) {
    const mp3::HuffmanCodebook& b = mp3::kHuffmanCodebooks[t];
    int bits = (x != 0) + (y != 0);
    if (b.linbits) {
        if (x >= 15) { bits += b.linbits; x = 15; }
        if (y >= 15) { bits += b.linbits; y = 15; }
    }
    return bits + b.length[x * b.width + y];
}

int refSegmentBits(int t, const int32_t* mag, int begin, int end) {
    int bits = 0;
    if (t == 0) return 0;
    for (int i = begin; i < end; i += 2) bits += refPairBits(t, mag[i], mag[i + 1]);
    return bits;
}

// The cheapest table of the class containing the segment's largest value, brute force: every
// table of the standard whose range covers it and whose range is the smallest such among the
// listed classes. Tests only need the set of candidates; the class table is restated here.
struct RefClass { int largest; std::vector<int> tables; };
const std::vector<RefClass>& refClasses() {
    static const std::vector<RefClass> c = {
        {0, {0}}, {1, {1}}, {2, {2, 3}}, {3, {5, 6}}, {5, {7, 8, 9}}, {7, {10, 11, 12}},
        {15, {13, 15}}, {16, {16, 24}}, {18, {17, 24}}, {22, {18, 24}}, {30, {19, 24}},
        {46, {20, 25}}, {78, {20, 26}}, {142, {21, 27}}, {270, {21, 28}}, {526, {22, 29}},
        {1038, {22, 30}}, {2062, {23, 30}}, {8206, {23, 31}}};
    return c;
}
int refBest(const int32_t* mag, int begin, int end, int* table) {
    int largest = 0;
    for (int i = begin; i < end; ++i) largest = std::max<int>(largest, mag[i]);
    for (const RefClass& c : refClasses()) {
        if (c.largest < largest) continue;
        int best = -1, bestBits = 0;
        for (int t : c.tables) {
            EXPECT_GE(tableRange(t), largest);
            const int b = refSegmentBits(t, mag, begin, end);
            if (best < 0 || b < bestBits) { best = t; bestBits = b; }
        }
        *table = best;
        return bestBits;
    }
    ADD_FAILURE() << "no class for " << largest;
    return 0;
}

// Random spectrum shaped like real ones: large values low, a tail of 0/1, zeros on top.
void randomSpectrum(GranuleChannelCoding& g, std::mt19937& rng, int maxValue) {
    const int top = std::uniform_int_distribution<int>(0, 576)(rng);
    const int ones = std::uniform_int_distribution<int>(0, top)(rng);
    for (int i = 0; i < 576; ++i) {
        int v = 0;
        if (i < ones) {
            const double scale = maxValue * std::pow(1.0 - double(i) / std::max(ones, 1), 3.0);
            v = std::uniform_int_distribution<int>(0, std::max(0, int(scale)))(rng);
        } else if (i < top) {
            v = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        }
        g.quant[i] = (rng() & 1) ? v : -v;
    }
}

TEST(BitCount, AllZeroGranule) {
    for (int bt : {0, 1, 2, 3}) {
        GranuleChannelCoding g = blank(bt);
        EXPECT_EQ(mp3::countGranuleBits(g, 0, 0), 0);
        EXPECT_EQ(g.bigValues, 0);
        EXPECT_EQ(g.count1, 0);
        EXPECT_EQ(g.scalefacCompress, 0);
        EXPECT_EQ(g.part2_3Length, 0);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(g.tableSelect[r], 0);
    }
}

TEST(BitCount, Count1RegionAndItsEnd) {
    GranuleChannelCoding g = blank();
    for (int i = 400; i < 420; ++i) g.quant[i] = (i % 3) ? 1 : -1;
    g.quant[398] = 2;  // the first magnitude of 2 ends the count1 region
    ASSERT_GT(mp3::countGranuleBits(g, 0, 0), 0);
    EXPECT_EQ(g.bigValues * 2 + g.count1 * 4, 420);
    EXPECT_EQ(g.bigValues, 200);  // quadruple 396..399 holds the 2
    EXPECT_EQ(g.count1, 5);
}

TEST(BitCount, Count1TableBOnlyWhenStrictlyCheaper) {
    GranuleChannelCoding g = blank();
    for (int i = 0; i < 16; ++i) g.quant[i] = 1;  // 1111: table A 6 bits, table B 4 bits
    mp3::countGranuleBits(g, 0, 0);
    EXPECT_EQ(g.count1Table, 1);
    EXPECT_EQ(g.part2_3Length, 4 * (4 + 4));

    // Quadruples 1000 and 0001 cost 4 + 4 code bits in either table: equal cost keeps table A.
    g = blank();
    g.quant[0] = 1;
    g.quant[7] = -1;
    mp3::countGranuleBits(g, 0, 0);
    EXPECT_EQ(g.count1, 2);
    EXPECT_EQ(g.count1Table, 0);
    EXPECT_EQ(g.part2_3Length, 10);

    // A lone 1 in the top pair stays a big-value pair: count1 steps down from the last
    // nonzero pair in whole quadruples only.
    g = blank();
    g.quant[0] = 1;
    mp3::countGranuleBits(g, 0, 0);
    EXPECT_EQ(g.count1, 0);
    EXPECT_EQ(g.bigValues, 1);
    EXPECT_EQ(g.tableSelect[0], 1);
}

struct TableCase { int32_t value; std::vector<int> allowed; };
TEST(BitCount, TableClassOfLargestMagnitude) {
    const TableCase cases[] = {
        {2, {2, 3}}, {3, {5, 6}}, {5, {7, 8, 9}}, {7, {10, 11, 12}}, {15, {13, 15}},
        {16, {16, 24}}, {17, {17, 24}}, {30, {19, 24}}, {31, {20, 25}}, {8206, {23, 31}},
        {8000, {23, 31}}, {2062, {23, 30}},
    };
    for (const TableCase& c : cases) {
        GranuleChannelCoding g = blank();
        g.quant[0] = c.value;
        g.quant[1] = -c.value / 2;
        g.quant[2] = 5 % (c.value + 1);
        ASSERT_GT(mp3::countGranuleBits(g, 0, 0), 0) << c.value;
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), g.tableSelect[0]), c.allowed.end())
            << "value " << c.value << " table " << g.tableSelect[0];
    }
    GranuleChannelCoding g = blank();
    g.quant[10] = 8207;
    EXPECT_EQ(mp3::countGranuleBits(g, 0, 0), mp3::kValueTooLarge);
    g.quant[10] = 0;
    EXPECT_EQ(mp3::countGranuleBits(g, 3, 0), mp3::kInvalidGranule);
    g.blockType = 4;
    EXPECT_EQ(mp3::countGranuleBits(g, 0, 0), mp3::kInvalidGranule);
}

TEST(BitCount, FixedSplitRule) {
    // n bands of big values -> (region0, region1, region2) in bands, sampling index 0.
    struct { int n; int r0, r1, r2; } cases[] = {
        {1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 1}, {7, 2, 3, 2}, {8, 3, 3, 2}, {22, 7, 8, 7},
    };
    for (auto c : cases) {
        GranuleChannelCoding g = blank();
        g.quant[mp3::sfbLong(0)[c.n] - 1] = 5;  // the last line of band n-1
        mp3::countGranuleBits(g, 0, 0);
        EXPECT_EQ(g.region0Count + 1, c.r0) << c.n;
        EXPECT_EQ(g.region1Count + 1, c.r1) << c.n;
        const int end1 = mp3::sfbLong(0)[std::min(c.r0 + c.r1, 22)];
        EXPECT_EQ(g.regionPairs[2] * 2, c.r2 ? mp3::sfbLong(0)[c.n] - end1 : 0) << c.n;
    }
}

TEST(BitCount, WindowSwitchingRegionsAndShortOrder) {
    GranuleChannelCoding g = blank(2);
    g.quant[2 * 192 + 0] = 9;   // window 2, line 0 -> bitstream position 8 (band 0, window 2)
    g.quant[1 * 192 + 12] = 3;  // window 1, band 3 (12..15) -> 36 + 4 = 40
    ASSERT_GT(mp3::countGranuleBits(g, 0, 0), 0);
    int32_t ordered[576];
    mp3::bitstreamOrder(g, 0, ordered);
    EXPECT_EQ(ordered[8], 9);
    EXPECT_EQ(ordered[40], 3);
    EXPECT_EQ(g.regionCount, 2);
    EXPECT_EQ(g.regionPairs[0], 18);           // 36 lines
    EXPECT_EQ(g.bigValues, 21);                // up to pair 40..41
    EXPECT_EQ(g.tableSelect[2], 0);
    for (int bt : {1, 3}) {
        GranuleChannelCoding s = blank(bt);
        s.quant[100] = 4;
        mp3::countGranuleBits(s, 1, 0);
        EXPECT_EQ(s.regionPairs[0], 18);
        EXPECT_EQ(s.regionPairs[1], 51 - 18);
    }
}

// Random spectra of all magnitudes: the counted bits are the brute-force sum, the search result
// is the cheapest of all splits, and no table 4 or 14 is ever chosen.
TEST(BitCount, MatchesBruteForce) {
    std::mt19937 rng(7);
    const int maxima[] = {1, 2, 3, 5, 7, 15, 16, 40, 300, 8206};
    for (int iter = 0; iter < 160; ++iter) {
        const int maxValue = maxima[iter % 10];
        const int bt = (iter / 10) % 4;
        const int sr = iter % 2;
        GranuleChannelCoding g = blank(bt);
        randomSpectrum(g, rng, maxValue);
        for (int search = 0; search < 2; ++search) {
            if (search && bt != 0) continue;
            const int32_t bits = mp3::countGranuleBits(g, sr, search);
            ASSERT_GE(bits, 0);
            std::vector<int32_t> m(576);
            mp3::bitstreamOrder(g, sr, m.data());
            for (auto& v : m) v = std::abs(v);
            const int big = g.bigValues * 2;
            // count1 part
            int c1A = 0, c1B = 0;
            for (int q = 0; q < g.count1; ++q) {
                const int32_t* p = &m[big + 4 * q];
                ASSERT_LE(std::max({p[0], p[1], p[2], p[3]}), 1);
                const int idx = p[0] * 8 + p[1] * 4 + p[2] * 2 + p[3];
                const int s = p[0] + p[1] + p[2] + p[3];
                c1A += mp3::kCount1Length[0][idx] + s;
                c1B += 4 + s;
            }
            for (int i = big + 4 * g.count1; i < 576; ++i) ASSERT_EQ(m[i], 0);
            EXPECT_EQ(g.count1Table, c1B < c1A ? 1 : 0);
            // regions as chosen
            int huff = 0, line = 0;
            for (int r = 0; r < g.regionCount; ++r) {
                const int t = g.tableSelect[r];
                EXPECT_TRUE(t != 4 && t != 14);
                int largest = 0;
                for (int i = line; i < line + 2 * g.regionPairs[r]; ++i) largest = std::max<int>(largest, m[i]);
                EXPECT_LE(largest, tableRange(t));
                int refTable;
                const int refBits = refBest(m.data(), line, line + 2 * g.regionPairs[r], &refTable);
                EXPECT_EQ(refSegmentBits(t, m.data(), line, line + 2 * g.regionPairs[r]), refBits);
                huff += refBits;
                line += 2 * g.regionPairs[r];
            }
            EXPECT_EQ(line, big);
            EXPECT_EQ(bits, huff + std::min(c1A, c1B));
            if (search) {
                // every split with at least one band left by regions 0 and 1
                const int16_t* sfb = mp3::sfbLong(sr);
                int n = 0;
                while (sfb[n] < big) ++n;
                int best = -1;
                for (int r0 = 1; r0 <= 16 && r0 < n; ++r0)
                    for (int r1 = 1; r1 <= 8 && r0 + r1 < n; ++r1) {
                        const int e0 = std::min<int>(sfb[r0], big), e1 = std::min<int>(sfb[r0 + r1], big);
                        int t;
                        const int b = refBest(m.data(), 0, e0, &t) + refBest(m.data(), e0, e1, &t) +
                                      refBest(m.data(), e1, big, &t);
                        if (best < 0 || b < best) best = b;
                    }
                if (best >= 0) {
                    EXPECT_EQ(huff, best) << iter;
                }
            }
        }
    }
}

TEST(BitCount, ScalefacCompressChoice) {
    struct Case { int bt; std::vector<std::pair<int, int>> sf; int32_t expect; int compress; };
    // (index, value) pairs; the rest 0.
    const Case cases[] = {
        {0, {}, 0, 0},
        {0, {{0, 15}, {6, 15}, {11, 7}, {16, 7}}, 4 * 11 + 3 * 10, 15},
        {0, {{11, 8}}, mp3::kScalefactorsDoNotFit, -1},
        {0, {{16, 8}}, mp3::kScalefactorsDoNotFit, -1},
        {0, {{0, 16}}, mp3::kScalefactorsDoNotFit, -1},
        {0, {{3, -2}}, mp3::kScalefactorsDoNotFit, -1},
        {0, {{0, 4}}, 3 * 11, 4},          // slen1 3, slen2 0
        {0, {{20, 1}}, 10, 1},             // band 20 is in partition 3; band 21 carries none
        {0, {{21, 15}, {0, 1}}, 21, 5},    // no (1, 0) entry: (1, 1) costs 11 + 10
        {2, {{35, 7}, {0, 1}}, 18 + 54, 7},
        {2, {{0, mp3::kNoScalefactor}, {9, 2}}, 54, 4},  // (3, 0) and (2, 1) tie: lower index
    };
    for (const Case& c : cases) {
        GranuleChannelCoding g = blank(c.bt);
        for (auto [i, v] : c.sf) g.scalefac[i] = v;
        const int32_t r = mp3::countGranuleBits(g, 0, 0);
        EXPECT_EQ(r, c.expect);
        if (c.compress >= 0) {
            EXPECT_EQ(g.scalefacCompress, c.compress);
        }
    }
}

}  // namespace

// The Layer III codebooks: every table is a complete prefix code (no code word starts another,
// and the lengths fill the code space exactly), with the linbits of ISO/IEC 11172-3 Table B.7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "huffman_tables.h"

namespace {

void expectCompletePrefixCode(const std::vector<std::pair<uint32_t, int>>& words, const std::string& name) {
    double kraft = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const auto [code, len] = words[i];
        ASSERT_GE(len, 1) << name;
        ASSERT_LE(len, 19) << name;
        ASSERT_LT(code, 1u << len) << name;
        kraft += 1.0 / double(1u << len);
        for (size_t j = 0; j < words.size(); ++j) {
            if (i == j || words[j].second < len) continue;
            EXPECT_NE(words[j].first >> (words[j].second - len), code) << name << " word " << i << " prefixes " << j;
        }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << name;
}

TEST(Codebooks, CompletePrefixCodes) {
    for (int t = 1; t < 32; ++t) {
        const mp3::HuffmanCodebook& b = mp3::kHuffmanCodebooks[t];
        if (t == 4 || t == 14) {
            EXPECT_EQ(b.width, 0);
            continue;
        }
        if (t > 16 && t != 24) continue;  // same code words as table 16 or 24
        std::vector<std::pair<uint32_t, int>> words;
        for (int i = 0; i < b.width * b.width; ++i) words.push_back({b.code[i], b.length[i]});
        expectCompletePrefixCode(words, "table " + std::to_string(t));
    }
    for (int k = 0; k < 2; ++k) {
        std::vector<std::pair<uint32_t, int>> words;
        for (int i = 0; i < 16; ++i) words.push_back({mp3::kCount1Code[k][i], mp3::kCount1Length[k][i]});
        expectCompletePrefixCode(words, k ? "count1 B" : "count1 A");
    }
}

TEST(Codebooks, WidthsAndLinbits) {
    const int width[16] = {0, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16};
    const int linbits[16] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(mp3::kHuffmanCodebooks[t].width, width[t]) << t;
        EXPECT_EQ(mp3::kHuffmanCodebooks[t].linbits, 0) << t;
        EXPECT_EQ(mp3::kHuffmanCodebooks[16 + t].width, 16) << 16 + t;
        EXPECT_EQ(mp3::kHuffmanCodebooks[16 + t].linbits, linbits[t]) << 16 + t;
    }
    // A few code words read off the standard's tables.
    EXPECT_EQ(mp3::kHuffmanCodebooks[1].code[1], 1u);     // table 1, (0,1): 001
    EXPECT_EQ(mp3::kHuffmanCodebooks[1].length[1], 3);
    EXPECT_EQ(mp3::kHuffmanCodebooks[13].length[15 * 16 + 12], 19);
    EXPECT_EQ(mp3::kHuffmanCodebooks[24].length[15 * 16 + 15], 4);
}

}  // namespace

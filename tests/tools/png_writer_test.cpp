// The PNG writer's check values against their published test vectors, and a picture read back
// through its own structure: signature, chunk CRCs, stored deflate blocks, Adler-32, pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bitmap_font.h"
#include "png_writer.h"

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(PngWriter, CheckValuesMatchTheirStandards) {
    const std::string nine = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(nine.data());
    EXPECT_EQ(png::crc32(p, nine.size()), 0xCBF43926u);  // the CRC-32 check value
    // Continued over two parts, as chunks are.
    EXPECT_EQ(png::crc32(p + 4, 5, png::crc32(p, 4)), 0xCBF43926u);
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(png::adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
    // Long runs of 0xFF make the sums wrap the modulus many times.
    const std::vector<uint8_t> ones(100000, 0xFF);
    uint32_t a = 1, b = 0;
    for (uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(png::adler32(ones.data(), ones.size()), b << 16 | a);
}

// Wide enough that the image data need more than one stored block.
TEST(PngWriter, ReadsBackThroughItsStructure) {
    IndexedImage image(300, 257, 0);
    image.palette = {{255, 255, 255}, {10, 20, 30}, {200, 100, 0}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.set(x, y, uint8_t((x * 7 + y * 3) % 3));
    const std::vector<uint8_t> png = png::encode(image);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    std::vector<uint8_t> zlib;
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        const std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        types.push_back(type);
        EXPECT_EQ(be32(png, at + 8 + length), png::crc32(png.data() + at + 4, length + 4)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(be32(png, at + 8), 300u);
            EXPECT_EQ(be32(png, at + 12), 257u);
            EXPECT_EQ(png[at + 16], 8);  // bits per index
            EXPECT_EQ(png[at + 17], 3);  // palette
        }
        if (type == "PLTE") {
            EXPECT_EQ(length, 9u);
        }
        if (type == "IDAT") zlib.insert(zlib.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length));
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));

    // zlib header, stored blocks, Adler-32 of what they hold.
    ASSERT_GE(zlib.size(), 6u);
    EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    std::vector<uint8_t> raw;
    size_t at = 2;
    bool last = false;
    int blocks = 0;
    while (!last) {
        ASSERT_LE(at + 5, zlib.size());
        last = zlib[at] & 1;
        EXPECT_EQ(zlib[at] >> 1, 0) << "stored block";
        const uint32_t n = zlib[at + 1] | zlib[at + 2] << 8, complement = zlib[at + 3] | zlib[at + 4] << 8;
        EXPECT_EQ(n ^ complement, 0xFFFFu);
        ASSERT_LE(at + 5 + n, zlib.size());
        raw.insert(raw.end(), zlib.begin() + std::ptrdiff_t(at + 5), zlib.begin() + std::ptrdiff_t(at + 5 + n));
        at += 5 + n;
        ++blocks;
    }
    EXPECT_GT(blocks, 1);
    ASSERT_EQ(at + 4, zlib.size());
    EXPECT_EQ(be32(zlib, at), png::adler32(raw.data(), raw.size()));
    ASSERT_EQ(raw.size(), size_t(257) * 301);
    for (int y = 0; y < 257; ++y) {
        ASSERT_EQ(raw[size_t(y) * 301], 0) << "filter type of row " << y;
        for (int x = 0; x < 300; ++x) ASSERT_EQ(raw[size_t(y) * 301 + 1 + size_t(x)], image.at(x, y));
    }
}

// Every printable character draws, and no two draw alike (a glyph typed twice would).
TEST(BitmapFont, EveryGlyphIsItsOwn) {
    std::vector<std::vector<uint8_t>> seen;
    for (char c = '!'; c <= '~'; ++c) {
        IndexedImage cell(font::kGlyphWidth, font::kGlyphHeight, 0);
        font::drawText(cell, 0, 0, std::string(1, c), 1, 1);
        EXPECT_NE(std::count(cell.pixels.begin(), cell.pixels.end(), 1), 0) << c;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_NE(seen[i], cell.pixels) << c << " looks like " << char('!' + i);
        seen.push_back(cell.pixels);
    }
    EXPECT_EQ(font::textWidth("ab", 2), (2 * font::kAdvance - 1) * 2);
    // Scaled, each pixel becomes a square; nothing is drawn outside the image.
    IndexedImage big(15, 24, 0);
    font::drawText(big, 0, 0, "|", 1, 3);
    EXPECT_EQ(std::count(big.pixels.begin(), big.pixels.end(), 1), 7 * 9);
    font::drawText(big, -100, -100, "W", 1, 2);
}

}  // namespace

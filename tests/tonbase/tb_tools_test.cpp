// Sample conversion and byte-swap tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tonbase.h"

namespace {

struct IntToFloatCase {
    std::vector<uint8_t> bytes;  // one little-endian sample
    double expected;
};

// A signed little-endian integer of width w bytes is divided by 2^(8w-1): 0x400000 in 24 bits is
// 4194304 / 8388608 = 0.5, and 0x2000000000000000 in 64 bits is 2^61 / 2^63 = 0.25. The same
// sample goes to a 4-byte float and an 8-byte double.
TEST(TBToolsTest, IntToFloatScalesByWidth) {
    const IntToFloatCase cases[] = {
        {{0x7F}, 127.0 / 128},
        {{0x80}, -1.0},
        {{0x00, 0x80}, -1.0},                      // 16-bit -32768
        {{0xFF, 0x7F}, 32767.0 / 32768},
        {{0x01, 0x00}, 1.0 / 32768},
        {{0x00, 0x00, 0x40}, 0.5},                 // 24-bit 2^22
        {{0xFF, 0xFF, 0xFF}, -1.0 / 8388608},
        {{0x00, 0x00, 0x00, 0xC0}, -0.5},          // 32-bit
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, -1.0},  // 64-bit minimum
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}, 0.25},
    };
    TBToolManager tm;
    auto tool = tm.RequestConversionTool(kTBConversionInt2Float, {});
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(dynamic_cast<TBINT2FLOATGeneric*>(tool.get()), nullptr);
    for (const auto& c : cases) {
        const int width = int(c.bytes.size());
        // The 99s show any output that was not written.
        float f = 99;
        double d = 99;
        ASSERT_TRUE(tool->Convert(c.bytes.data(), &f, width, 4, 1));
        ASSERT_TRUE(tool->Convert(c.bytes.data(), &d, width, 8, 1));
        EXPECT_EQ(f, float(c.expected)) << "width " << width;
        EXPECT_EQ(d, c.expected) << "width " << width;
    }
    float f;
    const uint8_t b[16] = {};
    // Source widths 0 and 9 are refused, and so is a 2-byte destination.
    EXPECT_FALSE(tool->Convert(b, &f, 0, 4, 1));
    EXPECT_FALSE(tool->Convert(b, &f, 9, 4, 1));
    EXPECT_FALSE(tool->Convert(b, &f, 2, 2, 1));
}

// Every 16-bit little-endian value, in one call (the common case has a path of its own), and the
// same values through the 24-bit path with a zero low byte.
TEST(TBToolsTest, EverySixteenBitValueScalesExactly) {
    TBToolManager tm;
    auto tool = tm.RequestConversionTool(kTBConversionInt2Float, {});
    // two holds each 16-bit value i low byte first; three holds the same two bytes above a zero
    // low byte, so its 24-bit value is i << 8 and scales to the same float.
    std::vector<uint8_t> two(2 * 65536), three(3 * 65536);
    for (int i = 0; i < 65536; ++i) {
        two[size_t(2 * i)] = three[size_t(3 * i + 1)] = uint8_t(i & 0xFF);
        two[size_t(2 * i + 1)] = three[size_t(3 * i + 2)] = uint8_t(i >> 8);
    }
    // fromTwo has one spare slot holding 9.0, to catch writes past 65536 samples.
    std::vector<float> fromTwo(65537, 9.0f), fromThree(65536);
    ASSERT_TRUE(tool->Convert(two.data(), fromTwo.data(), 2, 4, 65536));
    ASSERT_TRUE(tool->Convert(three.data(), fromThree.data(), 3, 4, 65536));
    for (int i = 0; i < 65536; ++i) {
        // i is read as a signed 16-bit value, so 0xC000 gives -16384 / 32768 = -0.5.
        const float expected = float(int16_t(uint16_t(i))) / 32768.0f;
        ASSERT_EQ(fromTwo[size_t(i)], expected) << i;
        ASSERT_EQ(fromThree[size_t(i)], expected) << i;
    }
    EXPECT_EQ(fromTwo[65536], 9.0f) << "wrote past the sample count";
}

TEST(TBToolsTest, SampleCountAndBigEndianSource) {
    TBToolManager tm;
    TBDatatypeConversionToolInit init;
    // With a big-endian source the high byte comes first: 0x4000 gives 0.5, 0xC000 gives -0.5 and
    // 0x7FFF gives 32767 / 32768.
    init.sourceBigEndian = true;
    auto tool = tm.RequestConversionTool(kTBConversionInt2Float, init);
    const uint8_t be[6] = {0x40, 0x00, 0xC0, 0x00, 0x7F, 0xFF};
    float out[4] = {9, 9, 9, 9};
    // The four-argument Convert takes its count from SetSampleCount, so exactly three samples are
    // written.
    tool->SetSampleCount(3);
    ASSERT_TRUE(tool->Convert(be, out, 2, 4));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);
    EXPECT_EQ(out[2], 32767.0f / 32768);
    EXPECT_EQ(out[3], 9.0f) << "wrote past the sample count";
}

// Floats are scaled by 2^(bits-1), rounded half away from zero and clipped to the range, and NaN
// becomes 0. In 24 bits, 0.49 / 32768 is 125.44 steps, so 125, and 32767.5 / 32768 is exactly
// 8388480, while in 16 bits the same value rounds to 32768 and is clipped to 32767.
TEST(TBToolsTest, FloatToIntRoundsAndClips) {
    struct Case {
        float in;
        int64_t expected16;
        int64_t expected24;
    };
    const Case cases[] = {
        {0.0f, 0, 0},
        {1.0f, 32767, 8388607},
        {-1.0f, -32768, -8388608},
        {2.5f, 32767, 8388607},
        {-7.0f, -32768, -8388608},
        {0.5f / 32768, 1, 128},          // half a step rounds away from zero
        {-0.5f / 32768, -1, -128},
        {0.49f / 32768, 0, 125},
        {1.5f / 32768, 2, 384},
        {-1.5f / 32768, -2, -384},
        {32767.5f / 32768, 32767, 8388480},   // rounds up to 32768, which clips
        {-32768.5f / 32768, -32768, -8388608},
        {1e30f, 32767, 8388607},
        {std::numeric_limits<float>::infinity(), 32767, 8388607},
        {-std::numeric_limits<float>::infinity(), -32768, -8388608},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    TBToolManager tm;
    auto tool = tm.RequestConversionTool(kTBConversionFloat2Int, {});
    ASSERT_NE(dynamic_cast<TBFLOAT2INTGeneric*>(tool.get()), nullptr);
    for (const auto& c : cases) {
        uint8_t b16[2], b24[3];
        ASSERT_TRUE(tool->Convert(&c.in, b16, 4, 2, 1));
        ASSERT_TRUE(tool->Convert(&c.in, b24, 4, 3, 1));
        const int64_t v16 = int16_t(b16[0] | b16[1] << 8);
        // Puts the three bytes into the top of a 32-bit word, so the arithmetic shift by 8 brings
        // back the sign.
        const int64_t v24 = int32_t(uint32_t(b24[0] << 8 | b24[1] << 16 | b24[2] << 24)) >> 8;
        EXPECT_EQ(v16, c.expected16) << c.in;
        EXPECT_EQ(v24, c.expected24) << c.in;
    }
    const double big = 4.0;
    uint8_t b64[8];
    // A double of 4.0 in a 64-bit integer is far beyond the range, so it is clipped to the int64
    // maximum.
    ASSERT_TRUE(tool->Convert(&big, b64, 8, 8, 1));
    int64_t v64;
    std::memcpy(&v64, b64, 8);
    EXPECT_EQ(v64, std::numeric_limits<int64_t>::max());
}

// The top bits are kept: 24 to 16 bits drops the low byte 0x56, and 24 to 32 bits adds a zero low
// byte.
TEST(TBToolsTest, IntToIntKeepsTopBits) {
    TBToolManager tm;
    auto tool = tm.RequestConversionTool(kTBConversionInt2Int, {});
    ASSERT_NE(dynamic_cast<TBINT2INTGeneric*>(tool.get()), nullptr);
    const uint8_t in24[3] = {0x56, 0x34, 0x92};
    uint8_t out16[2], out32[4];
    ASSERT_TRUE(tool->Convert(in24, out16, 3, 2, 1));
    ASSERT_TRUE(tool->Convert(in24, out32, 3, 4, 1));
    EXPECT_EQ(out16[0], 0x34);
    EXPECT_EQ(out16[1], 0x92);
    const uint8_t want32[4] = {0x00, 0x56, 0x34, 0x92};
    EXPECT_EQ(0, std::memcmp(out32, want32, 4));
}

TEST(TBToolsTest, UnknownKindAndByteSwap) {
    TBToolManager tm;
    // None of these kinds yields a conversion tool.
    for (int32_t kind : {0, 2, 5, -1}) EXPECT_EQ(tm.RequestConversionTool(kind, {}), nullptr) << kind;
    auto swap = tm.RequestByteSwapTool();
    ASSERT_NE(swap, nullptr);
    uint8_t b[6] = {1, 2, 3, 4, 5, 6};
    // Reverses the bytes of each of two 3-byte groups: 1, 2, 3 becomes 3, 2, 1.
    ASSERT_TRUE(swap->Swap(b, 2, 3));
    const uint8_t want[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(0, std::memcmp(b, want, 6));
    // The call with 1 and 5 is refused.
    EXPECT_FALSE(swap->Swap(b, 1, 5));
}

}  // namespace

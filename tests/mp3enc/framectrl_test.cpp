// Frame-size control: frame lengths, the choice of bit-rate index and padding at constant rate,
// padding modes, the rates refused, and the ancillary share of a granule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ancillary.h"
#include "rate_control.h"

namespace {

TEST(FrameSize, BitsOf) {
    EXPECT_EQ(mp3::frameBitsOf(11, 44100), 5008);  // 626 bytes, 627 padded
    EXPECT_EQ(mp3::frameBitsOf(11, 48000), 4608);
    EXPECT_EQ(mp3::frameBitsOf(14, 44100), 8352);
    EXPECT_EQ(mp3::frameBitsOf(1, 48000), 768);
    EXPECT_EQ(mp3::frameBitsOf(0, 44100), 0);
    EXPECT_EQ(mp3::sampleRateIndexOf(44100), 0);
    EXPECT_EQ(mp3::sampleRateIndexOf(48000), 1);
    EXPECT_EQ(mp3::sampleRateIndexOf(32000), -1);
}

// 44100 Hz, 192 kbit/s: 627-byte frames with one 626 in about sixteen, and a long-run rate of
// exactly 192000 bit/s; 48000 Hz: 576 bytes every frame.
TEST(FrameSize, ConstantRateAlternation) {
    mp3::FrameSizeControl c;
    ASSERT_EQ(c.open(192000, 44100, 0), 0);
    EXPECT_EQ(c.lowerIndex(), 11);
    int64_t bits = 0;
    int shorter = 0;
    int lastShort = -1, longestRun = 0;
    for (int n = 1; n <= 1600; ++n) {
        int index, padding;
        c.choose(&index, &padding);
        ASSERT_EQ(index, 11);
        bits += mp3::frameBitsOf(index, 44100) + 8 * padding;
        if (!padding) {
            ++shorter;
            if (lastShort >= 0) longestRun = std::max(longestRun, n - lastShort);
            lastShort = n;
        }
        // Never more than one padding byte away from the exact rate.
        const double exact = n * 1152.0 * 192000.0 / 44100.0;
        ASSERT_LE(std::fabs(bits - exact), 8.0) << n;
    }
    EXPECT_EQ(shorter, 98);  // 3 frames in 49 are 626 bytes: 1600 x 3 / 49
    EXPECT_LE(longestRun, 17);

    ASSERT_EQ(c.open(192000, 48000, 0), 0);
    for (int n = 0; n < 100; ++n) {
        int index, padding;
        c.choose(&index, &padding);
        EXPECT_EQ(index, 11);
        EXPECT_EQ(padding, 0);
    }
}

TEST(FrameSize, PaddingModes) {
    struct Case { int32_t rate; int mode; int expectMode; int paddedOf32; };
    const Case cases[] = {
        {44100, 1, 1, 0},    // never
        {44100, 2, 2, 32},   // always
        {44100, 3, 2, 32},   // 5015.5 bits: fraction above one half
        {48000, 3, 1, 0},    // exact
        {48000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mp3::FrameSizeControl f;
        ASSERT_EQ(f.open(192000, c.rate, c.mode), 0);
        EXPECT_EQ(f.paddingMode(), c.expectMode);
        int padded = 0;
        for (int n = 0; n < 32; ++n) {
            int index, padding;
            f.choose(&index, &padding);
            padded += padding;
        }
        EXPECT_EQ(padded, c.paddedOf32) << c.rate << " mode " << c.mode;
    }
}

TEST(FrameSize, RatesRefusedAndAccepted) {
    mp3::FrameSizeControl f;
    EXPECT_EQ(f.open(320000, 44100, 0), 0);
    EXPECT_EQ(f.lowerIndex(), 14);
    EXPECT_EQ(f.upperIndex(), 14);
    EXPECT_EQ(f.open(330000, 44100, 0), 1);   // beyond the largest frame plus padding
    EXPECT_EQ(f.open(400000, 48000, 0), 1);
    EXPECT_EQ(f.open(192000, 0, 0), 1);
    EXPECT_EQ(f.open(-1, 44100, 0), 1);
    EXPECT_EQ(f.open(192000, 44100, 4), 1);
    ASSERT_EQ(f.open(128000, 48000, 0), 0);   // exact: lower = upper
    EXPECT_EQ(f.lowerIndex(), 9);
    EXPECT_EQ(f.upperIndex(), 9);
}

TEST(FrameSize, VariableRateIndex) {
    int32_t anc = 64;
    EXPECT_EQ(mp3::chooseVariableRateIndex(44100, 2000, false, &anc), 6);  // 1664 + 8 < 2064 <= 2088 + 8
    anc = 64;
    EXPECT_EQ(mp3::chooseVariableRateIndex(44100, 1600, false, &anc), 5);  // 1664 + 8 reaches 1664
    EXPECT_EQ(anc, 64);
    anc = 64;
    EXPECT_EQ(mp3::chooseVariableRateIndex(44100, 100000, false, &anc), 14);
    EXPECT_EQ(anc, 0);  // the last candidate drops the ancillary bits
    anc = 64;
    EXPECT_EQ(mp3::chooseVariableRateIndex(44100, 100000, true, &anc), 13);
    EXPECT_EQ(anc, 0);
    anc = -8;
    mp3::chooseVariableRateIndex(44100, 100000, false, &anc);
    EXPECT_EQ(anc, -8);
}

TEST(AncillaryShare, PerGranule) {
    struct Case { int32_t cap; int mode; int32_t count; int32_t marker; int32_t bits; };
    const Case cases[] = {
        {712, 0, 0, 0, 0},      {712, 0, -3, 0, 0},     {712, 0, 10, 0, 40},
        {712, 0, 89, 0, 356},   {712, 0, 200, 0, 356},  {736, 1, 10, 0, 52},
        {736, 1, 89, 0, 368},   {736, 1, 88, 0, 364},   {712, 2, 1, 0, 356},
        {712, 0, 0, 1, 40},     {712, 0, 5, 2, 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mp3::ancillaryShare(c.cap, c.mode, c.count, c.marker, 2), c.bits)
            << c.cap << " " << c.mode << " " << c.count << " " << c.marker;
}

}  // namespace

// Headerless input: the default layout, changing it, whole frames only.
#include <gtest/gtest.h>

#include <cstring>

#include "process.h"
#include "tonbase.h"
#include "wave_bytes.h"

namespace {

using tbtest::Bytes;

// Each open writes a new numbered file, so a handler's file is never overwritten while it is in
// use; replacing handler_ destroys the previous handler.
class TBRawReadTest : public ::testing::Test {
protected:
    TBGenericRAWFileInputHandler& open(const Bytes& bytes) {
        path_ = dir_.file(std::to_string(++count_));
        EXPECT_TRUE(tbtest::writeBytes(path_, bytes));
        handler_ = std::make_unique<TBGenericRAWFileInputHandler>(path_, &tm_);
        return *handler_;
    }
    // Uses the handler's current block length and channel count, reads until IsGood fails, and
    // keeps only the frames each read reports.
    static std::vector<float> readAll(TBGenericRAWFileInputHandler& h) {
        int32_t rate, channels, reserved, bpf;
        std::vector<int32_t> speakers;
        h.GetSettings(rate, channels, speakers, reserved, bpf);
        std::vector<float> buf(size_t(h.GetBlockLength()) * channels), all;
        for (;;) {
            h >> buf.data();
            if (!h.IsGood()) break;
            all.insert(all.end(), buf.begin(), buf.begin() + ptrdiff_t(h.GetFramesRead()) * channels);
        }
        return all;
    }
    vtest::TempDir dir_;
    TBToolManager tm_;
    std::string path_;
    int count_ = 0;
    std::unique_ptr<TBGenericRAWFileInputHandler> handler_;
};

TEST_F(TBRawReadTest, DefaultsToCdAudioAndDropsPartialFrame) {
    // Nine bytes in the default 16-bit stereo layout are two whole 4-byte frames; the last byte,
    // 0x12, is dropped.
    TBGenericRAWFileInputHandler& h = open({0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x12});
    int32_t rate, channels, reserved, bpf, bits;
    // Starts non-empty to show that GetSettings clears the speaker list.
    std::vector<int32_t> speakers{7};
    ASSERT_TRUE(h.GetSettings(rate, channels, speakers, reserved, bpf, &bits));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bpf, 4);
    EXPECT_EQ(bits, 16);
    EXPECT_TRUE(speakers.empty());
    uint32_t lo, hi;
    h.GetFileSize(lo, hi);
    // lo is 2, which matches the two whole frames rather than the 9 bytes.
    EXPECT_EQ(lo, 2u);
    // 0x4000 is 16384 / 32768 = 0.5, 0x8000 is -1, and 0x7FFF is 32767 / 32768.
    EXPECT_EQ(readAll(h), (std::vector<float>{0.5f, -1.0f, 32767.0f / 32768, 0.0f}));
}

TEST_F(TBRawReadTest, SettingsChangeTheLayoutAndRestart) {
    Bytes bytes(8);
    const float values[2] = {0.25f, -2.0f};
    std::memcpy(bytes.data(), values, 8);
    TBGenericRAWFileInputHandler& h = open(bytes);
    std::vector<float> buf(2048);
    h >> buf.data();
    // Changing the settings after a read starts again at frame 0; the 8 bytes become two mono
    // float samples, and -2.0 passes through unscaled.
    ASSERT_TRUE(h.SetSettings(8000, 1, {3}, kTBSampleFormatFloat, 32));
    EXPECT_TRUE(h.IsGood()) << "restarted at frame 0";
    EXPECT_EQ(readAll(h), (std::vector<float>{0.25f, -2.0f}));
    // The same 8 bytes as 8-bit mono give eight samples, each byte taken as signed and divided by
    // 128.
    ASSERT_TRUE(h.SetSettings(8000, 1, {}, kTBSampleFormatInteger, 8));
    const std::vector<float> signedBytes = readAll(h);
    ASSERT_EQ(signedBytes.size(), 8u);
    EXPECT_EQ(signedBytes[7], float(int8_t(bytes[7])) / 128) << "raw 8-bit samples are signed";
    int32_t rate, channels, reserved, bpf;
    std::vector<int32_t> speakers;
    struct Bad {
        int32_t rate, channels;
        std::vector<int32_t> speakers;
        int32_t format, bits;
    };
    // Cases with a zero rate, zero channels, 12 bits, 16-bit float, format 2, speakers {2, 1} for
    // two channels, and 40000 channels; after each one the 8-bit mono layout stays, so bpf is
    // still 1.
    const Bad bad[] = {{0, 1, {}, kTBSampleFormatInteger, 16},     {8000, 0, {}, kTBSampleFormatInteger, 16},
                       {8000, 1, {}, kTBSampleFormatInteger, 12},  {8000, 1, {}, kTBSampleFormatFloat, 16},
                       {8000, 1, {}, 2, 16},                       {8000, 2, {2, 1}, kTBSampleFormatInteger, 16},
                       {8000, 40000, {}, kTBSampleFormatInteger, 16}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(h.SetSettings(b.rate, b.channels, b.speakers, b.format, b.bits)) << b.channels << " " << b.bits;
        ASSERT_TRUE(h.GetSettings(rate, channels, speakers, reserved, bpf));
        EXPECT_EQ(bpf, 1) << "a refused change keeps the layout";
    }
}

TEST_F(TBRawReadTest, RawWriterRoundTrip) {
    const std::string path = dir_.file("w.raw");
    const float in[6] = {0.5f, -1.0f, 2.0f, 0.25f, -0.25f, 0.0f};
    {
        TBGenericRAWFileOutputHandler out(path, &tm_);
        ASSERT_TRUE(out.SetSettings(48000, 3, {}, kTBSampleFormatInteger, 24));
        int32_t rate, channels, reserved, bpf;
        std::vector<int32_t> speakers;
        ASSERT_TRUE(out.GetSettings(rate, channels, speakers, reserved, bpf));
        // Three channels of 3 bytes give 9 bytes per frame.
        EXPECT_EQ(bpf, 9);
        ASSERT_TRUE(out.Write(in, 2));
        ASSERT_TRUE(out.Close());
    }
    const Bytes bytes = vtest::readFile(path);
    // Two frames of 9 bytes are 18 bytes, with nothing added in front.
    ASSERT_EQ(bytes.size(), 18u) << "no header";
    // 0.5 becomes 0x400000, written low byte first, so byte 2 is 0x40.
    EXPECT_EQ(bytes[2], 0x40);
    TBGenericRAWFileInputHandler h(path, &tm_);
    ASSERT_TRUE(h.SetSettings(48000, 3, {}, kTBSampleFormatInteger, 24));
    // 2.0 is clipped to the largest 24-bit value, which reads back as 8388607 / 8388608.
    EXPECT_EQ(readAll(h), (std::vector<float>{0.5f, -1.0f, 8388607.0f / 8388608, 0.25f, -0.25f, 0.0f}));
    TBGenericRAWFileOutputHandler full("/dev/full", &tm_);
    ASSERT_TRUE(full.SetSettings(48000, 3, {}, kTBSampleFormatFloat, 32));
    // Writing to /dev/full fails, and the failure is reported by either Write or Close, depending
    // on when the data reaches the device.
    EXPECT_FALSE(full.Write(in, 2) && full.Close());
}

TEST_F(TBRawReadTest, EmptyFile) {
    TBGenericRAWFileInputHandler& h = open({});
    std::vector<float> buf(2048);
    h >> buf.data();
    EXPECT_FALSE(h.IsGood());
    // Seeking to frame 0 fails when the file has no frames.
    EXPECT_FALSE(h.Seek(0, 0));
}

}  // namespace

// Writing WAV files: formats, headers, rounding and clipping, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "process.h"
#include "tonbase.h"
#include "wav_io.h"
#include "wave_bytes.h"

namespace {

// Assemble little-endian values from bytes, to read header fields of the written file.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

class TBWaveWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Subsystem 0 is expected to be the file subsystem. The handlers it creates are released
        // through it.
        fs_ = dynamic_cast<TBFileSubsystem*>(lm_.AcquireSubsystem(0));
        ASSERT_NE(fs_, nullptr);
    }
    TBFileOutputHandler* create(const std::string& name) {
        int32_t idx = 0;
        return fs_->CreateOutputHandler(dir_.file(name), idx);
    }
    TBLibraryManager lm_;
    TBFileSubsystem* fs_ = nullptr;
    vtest::TempDir dir_;
};

struct WriteCase {
    int32_t format;
    int32_t bits;
    int channels;
};

class TBWaveWriteFormatTest : public TBWaveWriteTest, public ::testing::WithParamInterface<WriteCase> {};

// 2345 frames go out as two 1000-frame blocks through << and one 345-frame Write, so both paths
// and a partial block land in one file. After Close the handler is no longer good and refuses
// writes.
TEST_P(TBWaveWriteFormatTest, RoundTripsThroughReferenceAndOwnReader) {
    const WriteCase c = GetParam();
    vtest::Audio a = vtest::makeSilence(48000, c.channels, 2345);
    for (int ch = 0; ch < c.channels; ++ch) vtest::addSine(a, ch, 300.0 + 100 * ch, 0.9);
    TBFileOutputHandler* out = create("w.wav");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->SetSettings(48000, c.channels, {}, c.format, c.bits));
    ASSERT_TRUE(out->SetBlockLength(1000));
    // Mixed calls: two whole blocks through <<, the rest in one odd-sized write.
    *out << a.samples.data();
    *out << a.samples.data() + 1000 * c.channels;
    ASSERT_TRUE(out->Write(a.samples.data() + 2000 * c.channels, 345));
    EXPECT_TRUE(out->IsGood());
    EXPECT_EQ(out->GetFramesWritten(), 2345u);
    ASSERT_TRUE(out->Close());
    EXPECT_FALSE(out->IsGood());
    EXPECT_FALSE(out->Write(a.samples.data(), 1)) << "writes after Close";

    const std::string path = dir_.file("w.wav");
    const std::vector<uint8_t> bytes = vtest::readFile(path);
    // More than two channels uses the 40-byte extensible fmt. Plain float uses an 18-byte fmt plus
    // a 12-byte fact chunk: an 8-byte header and a 4-byte frame count. A pad byte follows odd
    // data. For example, 24-bit mono data is 2345 * 3 = 7035 bytes, so the file is 12 + 8 + 16 + 8
    // + 7035 + 1 = 7080 bytes.
    const bool ext = c.channels > 2;
    const uint32_t fmtSize = ext ? 40 : (c.format == kTBSampleFormatFloat ? 18 : 16);
    const uint32_t dataSize = 2345u * uint32_t(c.channels * c.bits / 8);
    const uint32_t factSize = c.format == kTBSampleFormatFloat ? 12 : 0;
    ASSERT_EQ(bytes.size(), 12 + 8 + fmtSize + factSize + 8 + dataSize + (dataSize & 1));
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 16), fmtSize);
    // The format tag sits at offset 20, just after the RIFF header and the fmt chunk header.
    EXPECT_EQ(le16(bytes, 20), ext ? 0xFFFEu : uint32_t(c.format));
    EXPECT_EQ(le32(bytes, 20 + fmtSize + factSize + 4), dataSize);
    if (factSize != 0) {
        EXPECT_EQ(std::string(bytes.begin() + 20 + fmtSize, bytes.begin() + 24 + fmtSize), "fact");
        EXPECT_EQ(le32(bytes, 20 + fmtSize + 8), 2345u) << "frames in the fact chunk";
    }
    if (ext) {
        // In the extensible fmt, the channel mask is at offset 40 and the sub-format's first two
        // bytes at 44. The mask must be the lowest `channels` bits.
        EXPECT_EQ(le32(bytes, 40), (1u << c.channels) - 1) << "channel mask";
        EXPECT_EQ(le16(bytes, 44), uint32_t(c.format)) << "sub-format";
    }

    vtest::Audio ref;
    ASSERT_TRUE(vtest::readWav(path, ref));
    ASSERT_EQ(ref.channels, c.channels);
    ASSERT_EQ(ref.samples.size(), a.samples.size());
    // For integer output, one code step is 2^(1 - bits). Allowing half a step means each sample is
    // rounded to the nearest code. Float output must come back exact.
    const double step = c.format == kTBSampleFormatFloat ? 0.0 : std::ldexp(1.0, 1 - c.bits);
    for (size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_LE(std::fabs(double(ref.samples[i]) - a.samples[i]), step / 2 + 1e-9) << i;

    TBToolManager* tm = lm_.GetToolManager();
    TBGenericWaveFileInputHandler in(path, tm);
    ASSERT_TRUE(in.SetBlockLength(4000));
    std::vector<float> back(size_t(4000) * c.channels);
    in >> back.data();
    ASSERT_EQ(in.GetFramesRead(), 2345u);
    // The handler's own reader must match the reference reader value for value.
    for (size_t i = 0; i < a.samples.size(); ++i) ASSERT_EQ(back[i], ref.samples[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, TBWaveWriteFormatTest,
                         ::testing::Values(WriteCase{kTBSampleFormatInteger, 16, 2}, WriteCase{kTBSampleFormatInteger, 24, 1},
                                           WriteCase{kTBSampleFormatInteger, 8, 2}, WriteCase{kTBSampleFormatInteger, 32, 2},
                                           WriteCase{kTBSampleFormatFloat, 32, 2}, WriteCase{kTBSampleFormatFloat, 64, 1},
                                           WriteCase{kTBSampleFormatInteger, 16, 6}, WriteCase{kTBSampleFormatInteger, 24, 6},
                                           WriteCase{kTBSampleFormatFloat, 32, 6}),
                         [](const auto& info) {
                             return std::string(info.param.format == kTBSampleFormatFloat ? "float" : "int") +
                                    std::to_string(info.param.bits) + "_" + std::to_string(info.param.channels) + "ch";
                         });

TEST_F(TBWaveWriteTest, RoundsAndClipsIntegers) {
    TBFileOutputHandler* out = create("c.wav");
    ASSERT_TRUE(out->SetSettings(44100, 1, {}, kTBSampleFormatInteger, 16));
    // 16-bit scaling by 32768: 1.0 clips to 32767 and 2.0 and -2.0 clip to the extremes.
    // ±0.5/32768 is half a step and becomes ±1. 0.25 is exactly 8192, and NaN is written as 0.
    const float in[] = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f / 32768, -0.5f / 32768, 0.25f, NAN};
    const int16_t expected[] = {32767, -32768, 32767, -32768, 1, -1, 8192, 0};
    ASSERT_TRUE(out->Write(in, 8));
    ASSERT_TRUE(out->Close());
    const std::vector<uint8_t> bytes = vtest::readFile(dir_.file("c.wav"));
    ASSERT_EQ(bytes.size(), 44u + 16);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(int16_t(le16(bytes, 44 + 2 * size_t(i))), expected[i]) << i;
}

TEST_F(TBWaveWriteTest, SpeakersGiveChannelMask) {
    TBFileOutputHandler* out = create("m.wav");
    // The refused settings show the rules. There must be one speaker per channel, in ascending
    // order, each in 1 to 18. Integer bits must be 8, 16, 24 or 32, and float bits 32 or 64. Rate
    // and channels must be non-zero.
    EXPECT_FALSE(out->SetSettings(48000, 6, {1, 2, 3}, kTBSampleFormatInteger, 16)) << "too few speakers";
    EXPECT_FALSE(out->SetSettings(48000, 3, {1, 3, 2}, kTBSampleFormatInteger, 16)) << "not ascending";
    EXPECT_FALSE(out->SetSettings(48000, 2, {1, 19}, kTBSampleFormatInteger, 16)) << "no such speaker";
    EXPECT_FALSE(out->SetSettings(48000, 2, {}, kTBSampleFormatInteger, 20));
    EXPECT_FALSE(out->SetSettings(48000, 2, {}, kTBSampleFormatFloat, 16));
    EXPECT_FALSE(out->SetSettings(0, 2, {}, kTBSampleFormatInteger, 16));
    EXPECT_FALSE(out->SetSettings(48000, 0, {}, kTBSampleFormatInteger, 16));
    const std::vector<int32_t> sides{1, 2, 3, 4, 10, 11};
    ASSERT_TRUE(out->SetSettings(48000, 6, sides, kTBSampleFormatInteger, 24));
    int32_t rate, channels, reserved, bpf, bits;
    std::vector<int32_t> speakers;
    ASSERT_TRUE(out->GetSettings(rate, channels, speakers, reserved, bpf, &bits));
    EXPECT_EQ(speakers, sides);
    EXPECT_EQ(bpf, 18);
    EXPECT_EQ(bits, 24);
    const float frame[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ASSERT_TRUE(out->Write(frame, 1));
    EXPECT_FALSE(out->SetSettings(44100, 2, {}, kTBSampleFormatInteger, 16)) << "after data was written";
    ASSERT_TRUE(out->Close());
    const std::vector<uint8_t> bytes = vtest::readFile(dir_.file("m.wav"));
    // Speakers 1, 2, 3, 4, 10, 11 set mask bits 0 to 3, 9 and 10, giving 0x60F.
    EXPECT_EQ(le32(bytes, 40), 0x60Fu);
    // Our reader reports the same speakers back.
    TBGenericWaveFileInputHandler in(dir_.file("m.wav"), lm_.GetToolManager());
    ASSERT_TRUE(in.GetSettings(rate, channels, speakers, reserved, bpf));
    EXPECT_EQ(speakers, sides);
}

TEST_F(TBWaveWriteTest, UnusualSpeakersOfFewChannelsAreKept) {
    struct Case {
        int32_t channels;
        std::vector<int32_t> speakers;
        bool extensible;
    };
    // Only the cases with speakers other than none or the plain stereo pair {1, 2} are written as
    // extensible. Only for those does the reader report the speakers back.
    const Case cases[] = {{1, {3}, true}, {2, {1, 2}, false}, {2, {5, 6}, true}, {1, {}, false}};
    for (const Case& c : cases) {
        TBFileOutputHandler* out = create("few.wav");
        ASSERT_TRUE(out->SetSettings(8000, c.channels, c.speakers, kTBSampleFormatInteger, 16));
        ASSERT_TRUE(out->Close());
        const std::vector<uint8_t> bytes = vtest::readFile(dir_.file("few.wav"));
        EXPECT_EQ(le16(bytes, 20), c.extensible ? 0xFFFEu : 1u) << c.channels;
        TBGenericWaveFileInputHandler in(dir_.file("few.wav"), lm_.GetToolManager());
        int32_t rate, channels, reserved, bpf;
        std::vector<int32_t> speakers;
        ASSERT_TRUE(in.GetSettings(rate, channels, speakers, reserved, bpf));
        EXPECT_EQ(speakers, c.extensible ? c.speakers : std::vector<int32_t>{});
        // Each case reuses "few.wav", so the handler is destroyed before the next one creates it
        // again.
        fs_->DestroyHandler(out);
    }
}

TEST_F(TBWaveWriteTest, OddDataGetsPadByteAndEmptyFileIsValid) {
    TBFileOutputHandler* odd = create("odd.wav");
    ASSERT_TRUE(odd->SetSettings(8000, 1, {}, kTBSampleFormatInteger, 24));
    const float s[3] = {0.5f, -0.5f, 0.0f};
    ASSERT_TRUE(odd->Write(s, 3));
    ASSERT_TRUE(odd->Close());
    std::vector<uint8_t> bytes = vtest::readFile(dir_.file("odd.wav"));
    // Three 24-bit samples are 9 data bytes. The data size field says 9, but a pad byte follows,
    // and the RIFF size, 46, includes it.
    ASSERT_EQ(bytes.size(), 44u + 10);
    EXPECT_EQ(le32(bytes, 40), 9u);
    EXPECT_EQ(le32(bytes, 4), 46u);
    EXPECT_TRUE(TBGenericWaveFileInputHandler::IsWaveFile(dir_.file("odd.wav")));

    TBFileOutputHandler* empty = create("empty.wav");
    ASSERT_TRUE(empty->SetSettings(8000, 2, {}, kTBSampleFormatInteger, 16));
    ASSERT_TRUE(empty->Close());
    // With settings but no frames, Close leaves a 44-byte header that the reader accepts.
    EXPECT_EQ(vtest::fileSize(dir_.file("empty.wav")), 44);
    EXPECT_TRUE(TBGenericWaveFileInputHandler::IsWaveFile(dir_.file("empty.wav")));
}

TEST_F(TBWaveWriteTest, WritingWithoutSettingsFails) {
    TBFileOutputHandler* out = create("n.wav");
    const float s[2] = {};
    // Without SetSettings there is no format. Write, IsGood and Close all report failure.
    EXPECT_FALSE(out->Write(s, 1));
    EXPECT_FALSE(out->IsGood());
    EXPECT_FALSE(out->Close());
}

TEST_F(TBWaveWriteTest, DestructionCompletesTheFile) {
    TBFileOutputHandler* out = create("d.wav");
    ASSERT_TRUE(out->SetSettings(22050, 2, {}, kTBSampleFormatFloat, 32));
    std::vector<float> s(200, 0.25f);
    ASSERT_TRUE(out->Write(s.data(), 100));
    // The file was never closed, yet the reference reader sees all 100 frames.
    lm_.ReleaseSubsystem(fs_);  // the subsystem deletes the handler, which closes the file
    vtest::Audio back;
    ASSERT_TRUE(vtest::readWav(dir_.file("d.wav"), back));
    EXPECT_EQ(back.frames(), 100);
    EXPECT_EQ(back.samples[199], 0.25f);
}

// A full disk must show, never pass silently.
TEST(TBWaveWriteFailureTest, FullDeviceIsReported) {
    TBToolManager tm;
    // Writes to /dev/full fail for lack of space. A small write may fail only when flushed at
    // Close, so the test requires Write or Close to fail, not a given one. The large write covers
    // failure during Write itself.
    for (uint32_t frames : {10u, 100000u}) {
        TBGenericWaveFileOutputHandler out("/dev/full", &tm);
        ASSERT_TRUE(out.SetSettings(48000, 2, {}, kTBSampleFormatInteger, 16));
        std::vector<float> s(size_t(frames) * 2, 0.1f);
        const bool wrote = out.Write(s.data(), frames);
        const bool closed = out.Close();
        EXPECT_FALSE(wrote && closed) << frames << " frames";
        EXPECT_FALSE(out.IsGood());
    }
}

}  // namespace

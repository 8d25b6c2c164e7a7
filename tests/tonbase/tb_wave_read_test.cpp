// Reading samples: every format, blocks, the end of the data, seeking, bad files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "process.h"
#include "tonbase.h"
#include "wav_io.h"
#include "wave_bytes.h"

namespace {

using tbtest::Bytes;
using tbtest::WaveSpec;

// Reads the whole file through the handler as floats.
std::vector<float> readAll(TBGenericWaveFileInputHandler& h, uint32_t block = 1000) {
    // Reads the channel count first, because each block is channels interleaved values per frame.
    int32_t rate, channels, reserved, bpf;
    std::vector<int32_t> speakers;
    h.GetSettings(rate, channels, speakers, reserved, bpf);
    EXPECT_TRUE(h.SetBlockLength(block));
    std::vector<float> buf(size_t(block) * channels), all;
    for (;;) {
        h >> buf.data();
        // IsGood turning false marks the end of the data. The block that reports this adds
        // nothing.
        if (!h.IsGood()) break;
        // Only GetFramesRead() frames are copied, because the rest of buf holds nothing from the
        // file in a short final block.
        all.insert(all.end(), buf.begin(), buf.begin() + ptrdiff_t(h.GetFramesRead()) * channels);
    }
    return all;
}

struct FormatCase {
    vtest::WavFormat format;
    bool extensible;
    int channels;
};

// kNames is indexed by the enumerator's value, so its order must follow vtest::WavFormat: Pcm8,
// Pcm16, Pcm24, Pcm32, Float32, Float64.
std::string formatCaseName(const FormatCase& c) {
    static const char* const kNames[] = {"pcm8", "pcm16", "pcm24", "pcm32", "float32", "float64"};
    return std::string(kNames[int(c.format)]) + "_" + std::to_string(c.channels) + "ch" +
           (c.extensible ? "_extensible" : "");
}

class TBWaveFormatsTest : public ::testing::TestWithParam<FormatCase> {};

// The independent reader of the test support library is the reference.
TEST_P(TBWaveFormatsTest, MatchesReferenceReader) {
    const FormatCase c = GetParam();
    vtest::Audio a = vtest::makeSilence(44100, c.channels, 1500);
    for (int ch = 0; ch < c.channels; ++ch) vtest::addNoise(a, ch, 0.4, 11 + uint64_t(ch));
    vtest::addClick(a, 0, 10, 1.0f);
    vtest::addClick(a, 0, 11, -1.0f);
    vtest::TempDir dir;
    const std::string path = dir.file("f.wav");
    ASSERT_TRUE(vtest::writeWav(path, a, c.format, c.extensible));
    vtest::Audio ref;
    ASSERT_TRUE(vtest::readWav(path, ref));
    TBToolManager tm;
    TBGenericWaveFileInputHandler h(path, &tm);
    const std::vector<float> got = readAll(h, 512);
    ASSERT_EQ(got.size(), ref.samples.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ref.samples[i]) << "sample " << i;
    if (c.format != vtest::WavFormat::Float32 && c.format != vtest::WavFormat::Float64) {
        for (float v : got) ASSERT_TRUE(v >= -1.0f && v < 1.0f);
    }
}

// Plain files use one or two channels and extensible files three or six, covering every format
// both ways.
INSTANTIATE_TEST_SUITE_P(
    Formats, TBWaveFormatsTest,
    ::testing::Values(FormatCase{vtest::WavFormat::Pcm8, false, 1}, FormatCase{vtest::WavFormat::Pcm16, false, 2},
                      FormatCase{vtest::WavFormat::Pcm24, false, 2}, FormatCase{vtest::WavFormat::Pcm32, false, 2},
                      FormatCase{vtest::WavFormat::Float32, false, 2}, FormatCase{vtest::WavFormat::Float64, false, 1},
                      FormatCase{vtest::WavFormat::Pcm8, true, 6}, FormatCase{vtest::WavFormat::Pcm16, true, 6},
                      FormatCase{vtest::WavFormat::Pcm24, true, 6}, FormatCase{vtest::WavFormat::Pcm32, true, 3},
                      FormatCase{vtest::WavFormat::Float32, true, 6}, FormatCase{vtest::WavFormat::Float64, true, 6}),
    [](const auto& info) { return formatCaseName(info.param); });

// Hand-made samples with exactly known values, including the extremes.
TEST(TBWaveSampleValuesTest, KnownCodesGiveKnownFloats) {
    struct Case {
        uint16_t bits;
        uint16_t tag;
        Bytes data;
        std::vector<float> expected;
    };
    // memcpy copies the host's byte order, so the float rows are little-endian only on a
    // little-endian host.
    auto f32 = [](float v) { Bytes b(4); std::memcpy(b.data(), &v, 4); return b; };
    auto f64 = [](double v) { Bytes b(8); std::memcpy(b.data(), &v, 8); return b; };
    const Case cases[] = {
        {8, 1, {0x80, 0x00, 0xFF, 0xC0}, {0.0f, -1.0f, 127.0f / 128, 0.5f}},
        {16, 1, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF}, {-1.0f, 32767.0f / 32768, 0.5f, -1.0f / 32768}},
        {24, 1, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}, {0.5f, -1.0f}},
        {32, 1, {0, 0, 0, 0x80, 0, 0, 0, 0x20}, {-1.0f, 0.25f}},
        {64, 1, {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0xC0}, {-1.0f, -0.5f}},
        {32, 3, tbtest::join({f32(0.25f), f32(-3.5f)}), {0.25f, -3.5f}},
        {64, 3, tbtest::join({f64(0.1), f64(-1.0)}), {float(0.1), -1.0f}},
    };
    vtest::TempDir dir;
    TBToolManager tm;
    for (const Case& c : cases) {
        WaveSpec s;
        s.channels = 1;
        s.tag = c.tag;
        s.bits = c.bits;
        s.data = c.data;
        const std::string path = dir.file("v.wav");
        ASSERT_TRUE(tbtest::writeBytes(path, tbtest::waveFile(s)));
        TBGenericWaveFileInputHandler h(path, &tm);
        EXPECT_EQ(readAll(h), c.expected) << c.bits << "-bit tag " << c.tag;
        // The same through the double overload.
        ASSERT_TRUE(h.Seek(0, 0));
        // readAll left the block length at 1000. With one channel, 1000 doubles hold exactly one
        // block.
        std::vector<double> d(1000);
        h >> d.data();
        ASSERT_EQ(h.GetFramesRead(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(float(d[i]), c.expected[i]);
    }
}

// Each 16-bit sample stores (frame * 2 + ch) & 0x7FFF, so every value identifies its own frame and
// channel. value() gives the float the reader must return for it.
class TBWaveBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WaveSpec s;
        s.channels = 2;
        for (uint32_t frame = 0; frame < kFrames; ++frame)
            for (int ch = 0; ch < 2; ++ch) tbtest::put16(s.data, (frame * 2 + ch) & 0x7FFF);
        path_ = dir_.file("b.wav");
        ASSERT_TRUE(tbtest::writeBytes(path_, tbtest::waveFile(s)));
        h_ = std::make_unique<TBGenericWaveFileInputHandler>(path_, &tm_);
    }
    static float value(uint32_t frame, int ch) { return float((frame * 2 + ch) & 0x7FFF) / 32768.0f; }
    static constexpr uint32_t kFrames = 2500;
    vtest::TempDir dir_;
    TBToolManager tm_;
    std::string path_;
    std::unique_ptr<TBGenericWaveFileInputHandler> h_;
};

TEST_F(TBWaveBlockTest, BlocksShortFinalBlockAndEnd) {
    EXPECT_EQ(h_->GetBlockLength(), 1024u);
    std::vector<float> buf(2048, 7.0f);
    const uint32_t expected[] = {1024, 1024, 452};
    uint32_t frame = 0;
    for (uint32_t n : expected) {
        (*h_) >> buf.data();
        ASSERT_TRUE(h_->IsGood());
        ASSERT_EQ(h_->GetFramesRead(), n);
        for (uint32_t i = 0; i < n; ++i, ++frame) ASSERT_EQ(buf[2 * i + 1], value(frame, 1));
        for (size_t i = 2 * n; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0.0f) << "not zero-filled at " << i;
    }
    (*h_) >> buf.data();
    EXPECT_FALSE(h_->IsGood());
    // The read past the end reports 0 frames, and the running total still equals all 2500 frames.
    EXPECT_EQ(h_->GetFramesRead(), 0u);
    EXPECT_EQ(h_->GetTotalFramesDelivered(), kFrames);
    (*h_) >> buf.data();  // stays ended
    EXPECT_FALSE(h_->IsGood());
}

// Seek takes the frame index as low and high 32-bit halves. Frame 2499 is the last one, and 2500
// fails and clears IsGood. After a failed seek a read yields nothing, and a valid seek to frame 5
// recovers. GetFileSize reports the frame count in the same two halves.
TEST_F(TBWaveBlockTest, SeekUsesBothHalves) {
    std::vector<float> buf(2 * 1024);
    ASSERT_TRUE(h_->Seek(2499, 0));
    (*h_) >> buf.data();
    EXPECT_TRUE(h_->IsGood());
    EXPECT_EQ(h_->GetFramesRead(), 1u);
    EXPECT_EQ(buf[0], value(2499, 0));
    EXPECT_FALSE(h_->Seek(2500, 0));
    EXPECT_FALSE(h_->IsGood());
    // Frame 2^32 + 5 is past the end, not frame 5.
    EXPECT_FALSE(h_->Seek(5, 1));
    (*h_) >> buf.data();
    EXPECT_EQ(h_->GetFramesRead(), 0u);
    EXPECT_FALSE(h_->Seek(0xFFFFFFFF, 0xFFFFFFFF));
    ASSERT_TRUE(h_->Seek(5, 0));
    (*h_) >> buf.data();
    EXPECT_EQ(buf[0], value(5, 0));
    uint32_t lo = 1, hi = 1;
    h_->GetFileSize(lo, hi);
    EXPECT_EQ(lo, kFrames);
    EXPECT_EQ(hi, 0u);
}

TEST_F(TBWaveBlockTest, BlockLengthChanges) {
    // Both refused lengths must leave the current length at 1024.
    EXPECT_FALSE(h_->SetBlockLength(0));
    EXPECT_FALSE(h_->SetBlockLength(0xFFFFFFFF)) << "a 16 GiB block buffer";
    EXPECT_EQ(h_->GetBlockLength(), 1024u);
    ASSERT_TRUE(h_->SetBlockLength(1));
    std::vector<float> buf(2 * 3000);
    (*h_) >> buf.data();
    EXPECT_EQ(h_->GetFramesRead(), 1u);
    ASSERT_TRUE(h_->SetBlockLength(3000));
    (*h_) >> buf.data();
    // After one frame at block length 1, a 3000-frame block returns the other 2499 frames. It
    // starts at frame 1 and zero-fills from value 2 * 2499 on.
    EXPECT_EQ(h_->GetFramesRead(), kFrames - 1);
    EXPECT_EQ(buf[0], value(1, 0));
    EXPECT_EQ(buf[2 * (kFrames - 1)], 0.0f);
}

TEST_F(TBWaveBlockTest, RawBytesAndUnsupportedOverloads) {
    ASSERT_TRUE(h_->SetBlockLength(4));
    uint8_t raw[16];
    // Four stereo 16-bit frames are 16 raw bytes. Byte 4 starts frame 1, whose left sample stores
    // the value 2.
    EXPECT_EQ(h_->ReadBytes(raw), 16u);
    EXPECT_EQ(raw[4], 2);  // frame 1, left: the value 2, little-endian
    int16_t ints[8];
    (*h_) >> ints;
    EXPECT_FALSE(h_->IsGood()) << "an integer read must not look like success";
}

TEST(TBWaveSixChannelTest, BlockOf1152Frames) {
    vtest::TempDir dir;
    vtest::Audio a = vtest::makeSixChannelMix(48000, 2000, 3);
    const std::string path = dir.file("six.wav");
    ASSERT_TRUE(vtest::writeWav(path, a, vtest::WavFormat::Pcm16, true));
    TBToolManager tm;
    TBGenericWaveFileInputHandler h(path, &tm);
    ASSERT_TRUE(h.SetBlockLength(1152));
    // 1152 frames of 6 channels are 6912 floats. The extra sentinel slot must keep its 9.0.
    std::vector<float> buf(6912 + 1, 9.0f);
    h >> buf.data();
    EXPECT_EQ(h.GetFramesRead(), 1152u);
    for (size_t i = 0; i < 6912; ++i) ASSERT_TRUE(buf[i] >= -1.0f && buf[i] < 1.0f);
    EXPECT_EQ(buf[6912], 9.0f) << "wrote past the block";
    int32_t rate, channels, reserved, bpf;
    std::vector<int32_t> speakers;
    ASSERT_TRUE(h.GetSettings(rate, channels, speakers, reserved, bpf));
    EXPECT_EQ(speakers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// Cut a valid file at every length: each cut is refused or read up to its last whole frame.
TEST(TBWaveDamageTest, TruncatedAtEveryLength) {
    // Three 24-bit channels give 9-byte frames, and the 63 data bytes are 7 frames. dataStart is
    // 12 (RIFF header) + 8 (fmt header) + 40 (extensible fmt body) + 8 (data header) = 68. A cut
    // is accepted only from 68 bytes on. It then holds min(len - 68, 63) / 9 whole frames: len 90
    // gives 22 / 9 = 2. The LIST chunk after the data keeps longer cuts at 7 frames.
    WaveSpec s;
    s.channels = 3;
    s.bits = 24;
    s.tag = 0xFFFE;
    s.channelMask = 0x7;
    // i * 37 wrapped to a byte makes the data varied.
    for (int i = 0; i < 9 * 7; ++i) s.data.push_back(uint8_t(i * 37));
    s.chunksAfterData = tbtest::chunk("LIST", Bytes(10, 'x'));
    const Bytes full = tbtest::waveFile(s);
    const size_t dataStart = 12 + 8 + 40 + 8;
    vtest::TempDir dir;
    TBToolManager tm;
    for (size_t len = 0; len <= full.size(); ++len) {
        const std::string path = dir.file("cut" + std::to_string(len) + ".wav");
        ASSERT_TRUE(tbtest::writeBytes(path, Bytes(full.begin(), full.begin() + ptrdiff_t(len))));
        const bool ok = TBGenericWaveFileInputHandler::IsWaveFile(path);
        EXPECT_EQ(ok, len >= dataStart) << len;
        if (!ok) continue;
        TBGenericWaveFileInputHandler h(path, &tm);
        const size_t whole = std::min<size_t>(len - dataStart, 63) / 9;
        uint32_t lo, hi;
        h.GetFileSize(lo, hi);
        EXPECT_EQ(lo, whole) << len;
        // A block of 2 frames makes every count go through several reads and a short final block.
        EXPECT_EQ(readAll(h, 2).size(), whole * 3) << len;
    }
}

// Random damage to a valid header must never crash or read outside the file (run under ASan).
TEST(TBWaveDamageTest, RandomHeaderDamage) {
    WaveSpec s;
    s.channels = 2;
    s.data.assign(64, 0x42);
    s.chunksBeforeFmt = tbtest::chunk("LIST", Bytes(6, 'y'));
    const Bytes valid = tbtest::waveFile(s);
    vtest::TempDir dir;
    TBToolManager tm;
    // The fixed seed 5 makes the 1500 damaged files the same on every run.
    vtest::Rng rng(5);
    int accepted = 0;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        Bytes b = valid;
        const int changes = 1 + int(rng.next() % 4);
        for (int k = 0; k < changes; ++k) {
            // Each of 1 to 4 changes hits one of the first 70 bytes. It writes a random byte half
            // the time, and otherwise 0x00 or 0xFF, which reach the extreme values of the size and
            // count fields.
            const size_t at = rng.next() % 70;  // the header region
            b[at] = (rng.next() & 1) ? uint8_t(rng.next()) : (rng.next() & 1 ? 0x00 : 0xFF);
        }
        // One file in four is also cut to a random shorter length.
        if (rng.next() % 4 == 0) b.resize(rng.next() % b.size());
        // A new name each time: rewriting a truncated file makes ext4 flush it on close.
        const std::string path = dir.file("fuzz" + std::to_string(iteration) + ".wav");
        ASSERT_TRUE(tbtest::writeBytes(path, b));
        try {
            TBGenericWaveFileInputHandler h(path, &tm);
            ++accepted;
            uint32_t lo, hi;
            h.GetFileSize(lo, hi);
            int32_t rate, channels, reserved, bpf;
            std::vector<int32_t> speakers;
            // A damaged file may be accepted yet still refuse its settings or the block length;
            // such a file is not read further.
            if (!h.GetSettings(rate, channels, speakers, reserved, bpf) || !h.SetBlockLength(7)) continue;
            std::vector<float> buf(size_t(7) * uint32_t(channels));
            uint64_t frames = 0;
            for (int n = 0; n < 100; ++n) {
                h >> buf.data();
                if (!h.IsGood()) break;
                frames += h.GetFramesRead();
            }
            // Frames delivered can never need more bytes than the file holds. They must also equal
            // the count GetFileSize reported.
            EXPECT_LE(frames * uint64_t(bpf), b.size());
            EXPECT_EQ(frames, uint64_t(hi) << 32 | lo);
        } catch (const TBFileException&) {
        }
    }
    // The damage must not refuse every file, or the reading part of the loop would never run.
    EXPECT_GT(accepted, 0);
}

// A six-channel 24-bit file whose data passes 2 GiB (and 3 GiB), made sparse.
TEST(TBWaveLargeFileTest, ReadsFramesBeyondTwoGiB) {
    constexpr uint32_t kAlign = 18;
    // 0xC0000000 / 18 leaves 178956970 whole frames, just under 3 GiB of data.
    constexpr uint32_t kFrames = 0xC0000000u / kAlign;  // about 3 GiB of data
    WaveSpec s;
    s.tag = 0xFFFE;
    s.channels = 6;
    s.bits = 24;
    s.channelMask = 0x3F;
    s.dataDeclaredSize = int64_t(kFrames) * kAlign;
    const Bytes header = tbtest::waveFile(s);  // no data bytes: the header alone
    vtest::TempDir dir;
    const std::string path = dir.file("big.wav");
    ASSERT_TRUE(tbtest::writeBytes(path, header));
    const int64_t dataStart = int64_t(header.size());
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Extending the file to its declared length leaves every unwritten byte reading as zero, so
    // only the marked frames hold data.
    ASSERT_EQ(::ftruncate(fd, dataStart + int64_t(kFrames) * kAlign), 0);
    auto frameBytes = [](uint32_t frame) {
        Bytes b;
        for (int ch = 0; ch < 6; ++ch) {
            // Masking to 23 bits keeps each 24-bit value non-negative, so the expected float is v
            // / 2^23.
            const uint32_t v = (frame * 7 + uint32_t(ch) * 1000003u) & 0x7FFFFF;
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v >> 16));
        }
        return b;
    };
    const uint32_t marked[] = {kFrames / 4 * 3 + 12345, kFrames - 3, kFrames - 2, kFrames - 1};
    for (uint32_t f : marked) {
        const Bytes b = frameBytes(f);
        ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off_t(dataStart + int64_t(f) * kAlign)), ssize_t(b.size()));
    }
    ::close(fd);
    // The first marked frame starts past 2^31 bytes into the data, so its offset does not fit a
    // signed 32-bit value.
    ASSERT_GT(int64_t(marked[0]) * kAlign, int64_t(1) << 31);

    TBLibraryManager lm;
    // This path opens the file through the library's file subsystem 0 rather than constructing the
    // handler directly.
    auto* fs = dynamic_cast<TBFileSubsystem*>(lm.AcquireSubsystem(0));
    int32_t idx = 0;
    TBFileInputHandler* in = fs->CreateInputHandler(path, idx);
    ASSERT_NE(in, nullptr) << fs->GetLastError();
    uint32_t lo = 0, hi = 0;
    in->GetFileSize(lo, hi);
    EXPECT_EQ(lo, kFrames);
    EXPECT_EQ(hi, 0u);
    ASSERT_TRUE(in->SetBlockLength(4));
    std::vector<float> buf(24);
    for (uint32_t f : {marked[0], kFrames - 3}) {
        ASSERT_TRUE(in->Seek(f, 0));
        (*in) >> buf.data();
        ASSERT_TRUE(in->IsGood());
        const uint32_t expectFrames = f == marked[0] ? 4 : 3;
        ASSERT_EQ(in->GetFramesRead(), expectFrames);
        // Seeking to marked[0] fills a whole block of 4, but only that first frame was written.
        // From kFrames - 3, the short final block of 3 frames is all written.
        const uint32_t checked = f == marked[0] ? 1 : 3;
        for (uint32_t i = 0; i < checked; ++i)
            for (int ch = 0; ch < 6; ++ch) {
                const uint32_t v = ((f + i) * 7 + uint32_t(ch) * 1000003u) & 0x7FFFFF;
                ASSERT_EQ(buf[i * 6 + uint32_t(ch)], float(v) / 8388608.0f) << "frame " << f + i << " ch " << ch;
            }
    }
    (*in) >> buf.data();
    EXPECT_FALSE(in->IsGood());
    lm.ReleaseSubsystem(fs);
}

}  // namespace

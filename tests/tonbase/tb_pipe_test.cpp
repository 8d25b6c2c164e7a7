// WAV files through pipes: "-" reads the standard input and writes the standard output in order,
// never going back. Headers as writers leave them when they cannot patch the sizes, data larger
// than the retained head, chunks after the data, and the writer's own pipe output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "tonbase.h"
#include "wave_bytes.h"

namespace {

using tbtest::Bytes;
using tbtest::WaveSpec;

// Puts the read end of a pipe on the standard input while a thread writes `bytes` into it.
class StdinPipe {
public:
    explicit StdinPipe(const Bytes& bytes) {
        int fds[2];
        if (pipe(fds) != 0) return;
        saved_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        __fpurge(stdin);  // nothing of an earlier test's pipe stays in the stream's buffer
        std::clearerr(stdin);
        writer_ = std::thread([fd = fds[1], bytes] {
            size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;  // the reader stopped reading
                at += size_t(n);
            }
            close(fd);
        });
    }
    ~StdinPipe() {
        // Drains what the reader left, so that the writer ends.
        char sink[4096];
        while (read(0, sink, sizeof sink) > 0) {
        }
        if (writer_.joinable()) writer_.join();
        dup2(saved_, 0);
        close(saved_);
        __fpurge(stdin);
        std::clearerr(stdin);
    }

private:
    int saved_ = -1;
    std::thread writer_;
};

// Puts the write end of a pipe on the standard output; collect() returns what was written.
class StdoutPipe {
public:
    StdoutPipe() {
        std::fflush(stdout);
        int fds[2];
        if (pipe(fds) != 0) return;
        saved_ = dup(1);
        dup2(fds[1], 1);
        close(fds[1]);
        reader_ = std::thread([fd = fds[0], this] {
            uint8_t buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes_.insert(bytes_.end(), buf, buf + n);
            close(fd);
        });
    }
    ~StdoutPipe() { collect(); }
    const Bytes& collect() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            dup2(saved_, 1);  // closes the last write end: the reader sees the end
            close(saved_);
            saved_ = -1;
            reader_.join();
        }
        return bytes_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    Bytes bytes_;
};

struct Library {
    TBLibraryManager manager;
    TBFileSubsystem* files = dynamic_cast<TBFileSubsystem*>(manager.AcquireSubsystem(manager.GetSubsystemTypeIds()[0]));
    ~Library() { manager.ReleaseSubsystem(files); }
};

std::vector<float> readAll(TBFileInputHandler& in, int channels) {
    EXPECT_TRUE(in.SetBlockLength(1000));
    std::vector<float> block(size_t(1000) * size_t(channels)), all;
    for (;;) {
        in >> block.data();
        all.insert(all.end(), block.begin(), block.begin() + ptrdiff_t(in.GetFramesRead()) * channels);
        if (!in.IsGood()) break;
    }
    return all;
}

// The samples of a file read from disk, the reference for the pipe.
std::vector<float> readFromFile(const Bytes& bytes, int channels) {
    char name[] = "/tmp/velmora-pipe-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    EXPECT_TRUE(tbtest::writeBytes(name, bytes));
    std::vector<float> samples;
    {
        Library lib;
        int32_t index = 0;
        TBFileInputHandler* in = lib.files->CreateInputHandler(name, index);
        EXPECT_NE(in, nullptr);
        if (in) samples = readAll(*in, channels);
    }
    std::remove(name);
    return samples;
}

Bytes noiseBytes(size_t count, uint32_t seed) {
    Bytes b(count);
    for (uint8_t& v : b) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return b;
}

struct PipeCase {
    const char* name;
    uint16_t tag, channels, bits;
    size_t dataBytes;
    int64_t declaredData;  // -1: the real size
    int64_t declaredRiff;
    bool listBeforeData, chunkAfterData;
};

class TBPipeReadTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(TBPipeReadTest, ReadsWhatTheFileHolds) {
    const PipeCase& c = GetParam();
    WaveSpec s;
    s.tag = c.tag;
    s.channels = c.channels;
    s.bits = c.bits;
    s.channelMask = (1u << c.channels) - 1;
    s.data = noiseBytes(c.dataBytes, 7);
    if (c.tag == 3) {  // finite floats: noise bytes would make NaNs
        for (size_t i = 0; i + 4 <= s.data.size(); i += 4) {
            const float v = float(int8_t(s.data[i])) / 128.0f;
            std::memcpy(&s.data[i], &v, 4);
        }
    }
    if (c.listBeforeData) s.chunksBeforeFmt = tbtest::chunk("LIST", Bytes(26, 'i'));
    if (c.chunkAfterData) s.chunksAfterData = tbtest::chunk("LIST", Bytes(40, 'x'));
    const Bytes exact = tbtest::waveFile(s);
    s.dataDeclaredSize = c.declaredData;
    s.riffDeclaredSize = c.declaredRiff;
    const Bytes piped = tbtest::waveFile(s);
    const std::vector<float> expected = readFromFile(exact, c.channels);
    ASSERT_EQ(expected.size(), c.dataBytes / (c.bits / 8));

    StdinPipe pipe(piped);
    Library lib;
    int32_t index = 0;
    TBFileInputHandler* in = lib.files->CreateInputHandler("-", index);
    ASSERT_NE(in, nullptr);
    auto* wave = dynamic_cast<TBGenericWaveFileInputHandler*>(in);
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->GetWaveFile().IsSequential());
    int32_t rate, channels, reserved, bytesPerFrame;
    std::vector<int32_t> speakers;
    ASSERT_TRUE(in->GetSettings(rate, channels, speakers, reserved, bytesPerFrame));
    EXPECT_EQ(channels, c.channels);
    const std::vector<float> got = readAll(*in, c.channels);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
}

constexpr int64_t kReal = -1;
INSTANTIATE_TEST_SUITE_P(
    Headers, TBPipeReadTest,
    ::testing::Values(
        // What a writer on a pipe leaves: "unknown" sizes, a LIST chunk before the data.
        PipeCase{"unknown_sizes_24bit", 1, 2, 24, 6 * 5000, 0xFFFFFFFF, 0xFFFFFFFF, true, false},
        // A size far beyond the data, more data than the retained head.
        PipeCase{"oversized_16bit_long", 1, 2, 16, 3 << 20, 0x7FFFF000, 0x7FFFF024, false, false},
        // Real sizes: a chunk after the data is not read as samples, near and far.
        PipeCase{"exact_chunk_after", 1, 1, 16, 2 * 3001, kReal, kReal, false, true},
        PipeCase{"exact_chunk_after_long", 0xFFFE, 2, 32, 8 * 200000, kReal, kReal, false, true},
        PipeCase{"unknown_float32_mono", 3, 1, 32, 4 * 7777, 0xFFFFFFFF, 0xFFFFFFFF, false, false},
        PipeCase{"unknown_8bit", 1, 1, 8, 4094, 0xFFFFFFFF, 0xFFFFFFFF, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TBPipeTest, RefusesWhatIsNotWav) {
    StdinPipe pipe(Bytes(5000, 'a'));
    Library lib;
    int32_t index = 0;
    EXPECT_THROW(lib.files->CreateInputHandler("-", index), TBFileException);
}

// The writer cannot patch a pipe: it says "unknown size", adds no pad byte, and the reader
// reads the stream back to its end.
TEST(TBPipeTest, WriterOutputReadsBack) {
    const int channels = 1;
    const std::vector<float> samples = {0.5f, -0.25f, 0.0f};  // three 8-bit bytes: an odd size
    Bytes written;
    {
        StdoutPipe pipe;
        {
            Library lib;
            int32_t index = 0;
            TBFileOutputHandler* out = lib.files->CreateOutputHandler("-", index);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(out->SetSettings(22050, channels, {}, kTBSampleFormatInteger, 8));
            ASSERT_TRUE(out->Write(samples.data(), 3));
            EXPECT_TRUE(out->Close());
        }
        written = pipe.collect();
    }
    ASSERT_EQ(written.size(), 44u + 3u);
    auto u32 = [&](size_t at) { return uint32_t(written[at] | written[at + 1] << 8 | written[at + 2] << 16 | uint32_t(written[at + 3]) << 24); };
    EXPECT_EQ(u32(4), 0xFFFFFFFFu);
    EXPECT_EQ(u32(40), 0xFFFFFFFFu);

    StdinPipe pipe(written);
    Library lib;
    int32_t index = 0;
    TBFileInputHandler* in = lib.files->CreateInputHandler("-", index);
    ASSERT_NE(in, nullptr);
    const std::vector<float> got = readAll(*in, channels);
    ASSERT_EQ(got.size(), samples.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], samples[i], 1.0 / 128) << i;
}

}  // namespace

// The engine's choices at open, its status codes and its block and flush arithmetic, shown with
// a test double of the MP3 encoder library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fake_mp3_encoder.h"
#include "rate_table.h"
#include "surround_encoder.h"

namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override {
        if (engine) surencClose(engine);
    }
    uint32_t open(int32_t rate, int32_t bitRate, int32_t channels, int32_t mode = 0) {
        return surencOpenWithEncoder(&engine, rate, bitRate, channels, mode, &fake::kApi);
    }
    SurroundEncoder* engine = nullptr;
};

TEST(RateTable, HasTheRowsInSearchOrder) {
    int mono = 0, stereo = 0, six = 0;
    for (const RateRow& r : kRateRows) {
        mono += r.channels == 1;
        stereo += r.channels == 2;
        six += r.channels == 6;
        EXPECT_LE(r.minBitRate, r.maxBitRate);
        EXPECT_LE(r.autoLow, r.autoHigh);
    }
    EXPECT_EQ(mono, 19);
    EXPECT_EQ(stereo, 18);
    EXPECT_EQ(six, 6);
    EXPECT_EQ(findRateRow(2, 64000)->bandwidth, 10348);
    EXPECT_EQ(findRateRow(6, 192000)->bandwidth, 16000);
    EXPECT_EQ(findRateRow(6, 96000), nullptr);
    EXPECT_EQ(findRateRow(2, 320001), nullptr);
}

struct OpenCase {
    int32_t channels, bitRate, inputRate, rateMode;
    uint32_t status;
    int32_t outputRate, cutoff, ancillaryRate, lowpass, method;
};

class EngineOpenTest : public EngineTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(EngineOpenTest, ChoosesRateCutoffAndConverter) {
    const OpenCase& c = GetParam();
    ASSERT_EQ(open(c.inputRate, c.bitRate, c.channels, c.rateMode), c.status);
    if (c.status != SURENC_OK) {
        EXPECT_EQ(engine, nullptr);
        return;
    }
    SurroundEncoderSetup s{};
    ASSERT_EQ(surencGetSetup(&s, engine), SURENC_OK);
    EXPECT_EQ(s.outputRate, c.outputRate);
    EXPECT_EQ(s.cutoff, c.cutoff);
    EXPECT_EQ(s.ancillaryRate, c.ancillaryRate);
    EXPECT_EQ(s.hasLowpass, c.lowpass);
    EXPECT_EQ(s.resamplerMethod, c.method);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineOpenTest,
    ::testing::Values(
        // Six channels from 44100 Hz: no resampling, cut-off 16000 Hz, 89 bytes of side information per frame.
        OpenCase{6, 192000, 44100, 0, SURENC_OK, 44100, 16000, 27257, 0, 0},
        // From 48000 Hz: 44100 and 48000 are candidates; the common divisor 48000 wins.
        OpenCase{6, 192000, 48000, 0, SURENC_OK, 48000, 16000, 29667, 0, 0},
        // A 96000 Hz master comes out at 48000 Hz through the exact-halving converter.
        OpenCase{6, 192000, 96000, 0, SURENC_OK, 48000, 16000, 29667, 1, 11},
        OpenCase{6, 192000, 32000, 0, SURENC_OK, 48000, 16000, 29667, 1, 16},
        // Stereo at 64000 bit/s from 44100 Hz: 22050 wins (divisor 22050), low-pass at the row's bandwidth.
        OpenCase{2, 64000, 44100, 0, SURENC_OK, 22050, 10348, 0, 1, 11},
        OpenCase{2, 192000, 22050, 0, SURENC_OK, 44100, 11025, 0, 1, 16},
        OpenCase{1, 192000, 32000, 0, SURENC_OK, 32000, 16000, 0, 0, 0},
        // Rate mode 1 builds a low-pass also at equal rates when the cut-off is below half the rate.
        OpenCase{2, 160000, 44100, 1, SURENC_OK, 44100, 20192, 0, 1, 16},
        OpenCase{2, 320000, 44100, 1, SURENC_OK, 44100, 22050, 0, 0, 0},
        OpenCase{3, 192000, 44100, 0, SURENC_ERR_REQUEST, 0, 0, 0, 0, 0},
        OpenCase{4, 192000, 44100, 0, SURENC_ERR_REQUEST, 0, 0, 0, 0, 0},
        OpenCase{6, 96000, 44100, 0, SURENC_ERR_REQUEST, 0, 0, 0, 0, 0},
        // Any other rate mode gives no output rate, so the converter cannot be set up.
        OpenCase{2, 192000, 44100, 2, SURENC_ERR_SETUP, 0, 0, 0, 0, 0},
        OpenCase{2, 192000, 0, 0, SURENC_ERR_SETUP, 0, 0, 0, 0, 0}));

TEST_F(EngineTest, FillsTheEncoderConfiguration) {
    ASSERT_EQ(open(48000, 192000, 6), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    int32_t info[6];
    ASSERT_EQ(surencGetStreamInfo(info, engine), SURENC_OK);
    float bandwidth = 0.0f;
    std::memcpy(&bandwidth, &info[0], sizeof bandwidth);
    EXPECT_EQ(bandwidth, 16000.0f);
    EXPECT_EQ(info[1], 48000);
    // Coder delay 1201 plus the analyser's 1103: each packet lands in the frame it describes.
    EXPECT_EQ(info[2], 2304);
    EXPECT_EQ(info[3], 6);
    EXPECT_EQ(info[5], 1254);
    const Mp3EncConfig& c = fake::record().config;
    EXPECT_EQ(c.sampleRate, 48000);
    EXPECT_EQ(c.bitRate, 192000);
    EXPECT_EQ(c.inputChannels, 2);
    EXPECT_EQ(c.outputChannels, 2);
    EXPECT_EQ(c.bandwidth, 16000.0f);
    EXPECT_EQ(c.jointStereo, 1);
    EXPECT_EQ(c.ancillaryBitRate, 29667);
    EXPECT_EQ(c.vbr + c.crcProtection + c.dualChannel + c.independentStereo + c.paddingMode, 0);
}

TEST_F(EngineTest, StartFailuresDestroyTheInstance) {
    fake::options().refuseOpen = true;
    ASSERT_EQ(open(44100, 192000, 2), SURENC_OK);
    int32_t block = 0;
    EXPECT_EQ(surencStart(engine, &block), uint32_t(SURENC_ERR_REQUEST));
    engine = nullptr;  // must not be closed again (ASan would see a double free)
}

TEST_F(EngineTest, RefusesAnEncoderOfAnotherVersion) {
    fake::options().reportedVersion = MP3ENC_API_VERSION + 1;
    EXPECT_EQ(open(44100, 192000, 2), uint32_t(SURENC_ERR_SETUP));
    EXPECT_EQ(engine, nullptr);
}

TEST_F(EngineTest, InvalidHandlesAreRefusedOrIgnored) {
    int32_t block = 0, count = 0, want = 0, bytes = 0;
    uint8_t out[8192];
    int32_t info[6];
    EXPECT_EQ(surencStart(nullptr, &block), uint32_t(SURENC_ERR_REQUEST));
    EXPECT_EQ(surencEncode(nullptr, nullptr, &count, &want, 8192, out, &bytes), uint32_t(SURENC_ERR_REQUEST));
    EXPECT_EQ(surencGetStreamInfo(info, nullptr), uint32_t(SURENC_ERR_REQUEST));
    EXPECT_EQ(surencClose(nullptr), 0u);
    // Encoding before the start is an invalid request.
    ASSERT_EQ(open(44100, 192000, 2), SURENC_OK);
    EXPECT_EQ(surencEncode(engine, nullptr, &count, &want, 8192, out, &bytes), uint32_t(SURENC_ERR_REQUEST));
}

// Runs a whole stream through the engine the way the program does and returns what the fake saw.
struct StreamRun {
    int64_t bytes = 0;
    uint32_t status = 0;
};

StreamRun runStream(SurroundEncoder* engine, const std::vector<float>& input, int32_t firstBlock) {
    StreamRun r;
    std::vector<uint8_t> out(8192);
    size_t pos = 0;
    int32_t wanted = firstBlock;
    bool end = false;
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t count = 0;
        if (!end) {
            count = int32_t(std::min<size_t>(size_t(wanted), input.size() - pos));
            if (count == 0) end = true;
        }
        const int32_t offered = count;
        int32_t bytes = 0;
        if (end) wanted = 0;
        r.status = surencEncode(engine, input.data() + pos, &count, &wanted, 8192, out.data(), &bytes);
        if (r.status != SURENC_OK) return r;
        EXPECT_EQ(count, 0) << "the program always offers what the engine asked for";
        pos += size_t(offered);
        r.bytes += bytes;
        if (wanted == 0 && bytes == 0) break;
    }
    return r;
}

TEST_F(EngineTest, BuffersPartialBlocksAndScalesToTheSixteenBitRange) {
    ASSERT_EQ(open(44100, 192000, 2), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    ASSERT_EQ(block, 2 * 1152);
    std::vector<float> in(static_cast<size_t>(block));
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(int(i % 200) - 100) / 128.0f;
    uint8_t out[8192];
    int32_t count = 1000, want = 0, bytes = -1;
    ASSERT_EQ(surencEncode(engine, in.data(), &count, &want, 8192, out, &bytes), SURENC_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(want, block - 1000);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(fake::record().calls, 0) << "a partial block only buffers";
    count = want;
    ASSERT_EQ(surencEncode(engine, in.data() + 1000, &count, &want, 8192, out, &bytes), SURENC_OK);
    EXPECT_EQ(want, block);
    ASSERT_EQ(fake::record().inputCounts, (std::vector<int32_t>{1152, 1152}));
    ASSERT_EQ(fake::record().samples.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(fake::record().samples[i], in[i] * 32768.0f) << i;
}

TEST_F(EngineTest, FlushCodesTheLastSamplesThenTheDelayInSilence) {
    ASSERT_EQ(open(44100, 192000, 2), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    int32_t info[6];
    ASSERT_EQ(surencGetStreamInfo(info, engine), SURENC_OK);
    EXPECT_EQ(info[1], 44100);
    EXPECT_EQ(info[2], 1201);
    EXPECT_EQ(info[3], 2);
    EXPECT_EQ(info[4], 2);
    EXPECT_EQ(info[5], 1254);

    const int64_t frames = 3 * 1152 + 500;  // the last block is partial
    std::vector<float> in(size_t(frames * 2));
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.25f;
    StreamRun r = runStream(engine, in, block);
    ASSERT_EQ(r.status, SURENC_OK);

    const auto& seen = fake::record().samples;
    // Every real sample reaches the encoder, the partial block's tail is zero-padded, and
    // silence continues until the encoder's delay is covered, in whole blocks.
    const int64_t expectedFrames = ((frames + 1201 + 1151) / 1152) * 1152;
    ASSERT_EQ(int64_t(seen.size()), expectedFrames * 2);
    for (int64_t i = 0; i < frames * 2; ++i) ASSERT_EQ(seen[size_t(i)], 0.25f * 32768.0f) << i;
    for (int64_t i = frames * 2; i < int64_t(seen.size()); ++i) ASSERT_EQ(seen[size_t(i)], 0.0f) << i;
    // Then the drain stage: calls with no samples until the encoder reports the end.
    EXPECT_GE(fake::record().zeroCalls, 1);
    EXPECT_EQ(r.bytes, (expectedFrames / 1152) * fake::options().bytesPerFrame);
}

TEST_F(EngineTest, InputBlocksVaryToKeepTheRatioExact) {
    // 37800 -> 44100 Hz: 987.43 input frames per 1152 output frames. The blocks asked for vary so
    // that nothing drifts, every real sample reaches the coder, and the flush feeds the coder's
    // delay converted to input frames.
    ASSERT_EQ(open(37800, 192000, 2), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    std::vector<float> in(2 * 50000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(0.001 * double(i)));
    std::vector<uint8_t> out(8192);
    size_t pos = 0;
    int32_t wanted = block;
    std::vector<int32_t> blocks;
    while (pos < in.size()) {
        int32_t count = int32_t(std::min<size_t>(size_t(wanted), in.size() - pos)), bytes = 0;
        const int32_t offered = count;
        ASSERT_EQ(surencEncode(engine, in.data() + pos, &count, &wanted, 8192, out.data(), &bytes), SURENC_OK);
        ASSERT_EQ(count, 0);
        pos += size_t(offered);
        if (offered == wanted || blocks.empty() || wanted != blocks.back()) blocks.push_back(wanted);
    }
    int shortBlocks = 0, longBlocks = 0;
    for (int32_t b : blocks) {
        EXPECT_TRUE(b == 2 * 987 || b == 2 * 988 || b < 2 * 987) << b;
        shortBlocks += b == 2 * 987;
        longBlocks += b == 2 * 988;
    }
    EXPECT_GT(shortBlocks, 0);
    EXPECT_GT(longBlocks, 0);
    const size_t realFrames = 50000;
    size_t codedBefore = fake::record().samples.size() / 2;
    int32_t bytes = 0, count = 0;
    for (int guard = 0; guard < 100; ++guard) {
        count = 0;
        const int32_t before = wanted = 0;
        ASSERT_EQ(surencEncode(engine, nullptr, &count, &wanted, 8192, out.data(), &bytes), SURENC_OK);
        if (wanted == before && bytes == 0) break;
    }
    // Output frames coded in all: the input's frames and at least the coder's delay, in whole frames.
    const size_t coded = fake::record().samples.size() / 2;
    EXPECT_GT(coded, codedBefore);
    const double inputSeconds = double(realFrames) / 37800.0;
    EXPECT_GE(double(coded) / 44100.0, inputSeconds + 1201.0 / 44100.0);
    EXPECT_EQ(coded % 1152, 0u);
    EXPECT_LE(double(coded) / 44100.0, inputSeconds + (1201.0 + 2 * 1152.0) / 44100.0);
}

TEST_F(EngineTest, InputEndingOnABlockBoundary) {
    ASSERT_EQ(open(44100, 192000, 1), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    std::vector<float> in(size_t(block) * 2, 0.5f);
    StreamRun r = runStream(engine, in, block);
    ASSERT_EQ(r.status, SURENC_OK);
    // Two real blocks, then silence for the coder's delay: one padding block of 1152 frames
    // covers 1152 of the 1201 frames, so one more silent block follows.
    const auto& seen = fake::record().samples;
    ASSERT_EQ(seen.size(), 4u * 1152u);
    for (size_t i = 0; i < 2 * 1152; ++i) ASSERT_EQ(seen[i], 0.5f * 32768.0f);
    for (size_t i = 2 * 1152; i < seen.size(); ++i) ASSERT_EQ(seen[i], 0.0f);
}

TEST_F(EngineTest, EncoderFailuresBecomeFrameFailures) {
    fake::options().failEncodeAtCall = 1;
    ASSERT_EQ(open(48000, 192000, 1), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    std::vector<float> in(static_cast<size_t>(block), 0.1f);
    uint8_t out[8192];
    int32_t count = block, want = 0, bytes = 0;
    EXPECT_EQ(surencEncode(engine, in.data(), &count, &want, 8192, out, &bytes), uint32_t(SURENC_ERR_FRAME));
    // An output buffer smaller than the encoder's largest output is refused by the encoder.
    fake::reset();
    surencClose(engine);
    ASSERT_EQ(open(48000, 192000, 1), SURENC_OK);
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    count = block;
    EXPECT_EQ(surencEncode(engine, in.data(), &count, &want, 1000, out, &bytes), uint32_t(SURENC_ERR_FRAME));
}

TEST_F(EngineTest, SixChannelsHandEachFrameItsPacket) {
    ASSERT_EQ(open(44100, 192000, 6), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    ASSERT_EQ(block, 6 * 1152);
    int32_t info[6];
    ASSERT_EQ(surencGetStreamInfo(info, engine), SURENC_OK);
    EXPECT_EQ(info[3], 6);
    EXPECT_EQ(info[4], 2);
    std::vector<float> in(static_cast<size_t>(block));
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.1f * float((i * 7919) % 200 - 100) / 100.0f;
    uint8_t out[8192];
    for (int frame = 0; frame < 3; ++frame) {
        int32_t count = block, want = 0, bytes = 0;
        ASSERT_EQ(surencEncode(engine, in.data(), &count, &want, 8192, out, &bytes), SURENC_OK);
    }
    // Both granules of a frame carry the same packet; the down-mix reaches the encoder in stereo.
    const auto& counts = fake::record().ancillaryCounts;
    ASSERT_EQ(counts.size(), 6u);
    for (size_t g = 0; g < counts.size(); g += 2) {
        EXPECT_GE(counts[g], 5) << "a packet has a 4-byte header and a payload";
        EXPECT_LE(counts[g], 89);
        EXPECT_EQ(counts[g], counts[g + 1]);
    }
    EXPECT_EQ(fake::record().inputCounts[0], 2 * 576);
}

TEST_F(EngineTest, APacketThatDoesNotFitFailsTheFrame) {
    fake::options().ancillaryCapacityBits = 32;  // room for 4 bytes: not even a whole packet
    ASSERT_EQ(open(48000, 192000, 6), SURENC_OK);
    int32_t block = 0;
    ASSERT_EQ(surencStart(engine, &block), SURENC_OK);
    std::vector<float> in(static_cast<size_t>(block), 0.05f);
    uint8_t out[8192];
    int32_t count = block, want = 0, bytes = 0;
    EXPECT_EQ(surencEncode(engine, in.data(), &count, &want, 8192, out, &bytes), uint32_t(SURENC_ERR_FRAME));
}

}  // namespace

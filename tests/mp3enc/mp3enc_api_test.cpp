// The library interface: version check, configuration checks, figures derived at open, the
// checks of every encode call, the end of the stream and the ancillary counts, in both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "mp3enc.h"
#include "pipeline_helpers.h"
#include "signals.h"
#include "stream_parser.h"

namespace {

using mp3test::EncodeOptions;

// Exercises the public encoder interface: the version check, defaulting and checking of
// configurations, the figures the info reports, the argument checks of encode, flushing to the end
// of the stream, ancillary counts and a sync marker. Each encode-call test runs once per build.
// engineConfig is the base every case starts from: 44100 Hz unless asked, 192000 bit/s, two
// channels in and out, joint stereo, and other fields as mp3encSetDefaults leaves them. Streams
// are re-read by an independent parser to check frame sizes, ancillary packets and agreement
// between the generic and SSE2 builds.
Mp3EncConfig engineConfig(int rate = 44100) {
    Mp3EncConfig c;
    mp3encSetDefaults(&c);
    c.sampleRate = rate;
    c.bitRate = 192000;
    c.inputChannels = c.outputChannels = 2;
    c.jointStereo = 1;
    return c;
}

TEST(Mp3encApi, InitReportsTheVersionAndRefusesAnother) {
    int32_t v = 0;
    EXPECT_EQ(mp3encInit(MP3ENC_API_VERSION, &v), MP3ENC_OK);
    // The version is reported even when the requested one is refused, and a null output pointer is
    // accepted.
    EXPECT_EQ(v, 0x630011);
    v = 0;
    EXPECT_EQ(mp3encInit(0x630010, &v), MP3ENC_ERR_VERSION);
    EXPECT_EQ(v, 0x630011);
    EXPECT_EQ(mp3encInit(MP3ENC_API_VERSION, nullptr), MP3ENC_OK);
}

TEST(Mp3encApi, SetDefaultsZeroesAllWords) {
    Mp3EncConfig c;
    // The config is filled with a non-zero pattern first, so a word the defaults skip would show
    // up as 0x5A5A5A5A.
    std::memset(&c, 0x5A, sizeof c);
    mp3encSetDefaults(&c);
    const auto* w = reinterpret_cast<const int32_t*>(&c);
    // Ties the check to the config's size of exactly 24 32-bit words, so adding a field breaks the
    // build here rather than leaving it unchecked.
    static_assert(sizeof(Mp3EncConfig) == 24 * 4);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(w[i], 0) << "word " << i;
}

// One configuration case: a label, an edit applied to engineConfig(), and the status open must
// return.
struct ConfigCase {
    const char* name;
    std::function<void(Mp3EncConfig&)> change;
    int expect;
};

TEST(Mp3encApi, OpenChecksTheConfiguration) {
    const ConfigCase cases[] = {
        {"engine settings at 44100", [](Mp3EncConfig&) {}, MP3ENC_OK},
        {"48000 Hz", [](Mp3EncConfig& c) { c.sampleRate = 48000; }, MP3ENC_OK},
        {"mono", [](Mp3EncConfig& c) { c.inputChannels = c.outputChannels = 1; c.jointStereo = 0; }, MP3ENC_OK},
        {"stereo down-mixed to mono", [](Mp3EncConfig& c) { c.outputChannels = 1; }, MP3ENC_OK},
        {"CRC, padding always", [](Mp3EncConfig& c) { c.crcProtection = 1; c.paddingMode = 2; }, MP3ENC_OK},
        {"128000 bit/s", [](Mp3EncConfig& c) { c.bitRate = 128000; }, MP3ENC_ERR_CONFIG},
        {"32000 Hz", [](Mp3EncConfig& c) { c.sampleRate = 32000; }, MP3ENC_ERR_CONFIG},
        {"22050 Hz", [](Mp3EncConfig& c) { c.sampleRate = 22050; }, MP3ENC_ERR_CONFIG},
        {"three channels", [](Mp3EncConfig& c) { c.inputChannels = c.outputChannels = 3; }, MP3ENC_ERR_CONFIG},
        {"no channels", [](Mp3EncConfig& c) { c.inputChannels = 0; }, MP3ENC_ERR_CONFIG},
        {"more outputs than inputs", [](Mp3EncConfig& c) { c.inputChannels = 1; }, MP3ENC_ERR_CONFIG},
        {"vbr quality 101", [](Mp3EncConfig& c) { c.vbr = 1; c.vbrQuality = 101; }, MP3ENC_ERR_CONFIG},
        {"rate limit 320000", [](Mp3EncConfig& c) { c.rateLimitMode = 1; c.rateLimit = 320000; }, MP3ENC_ERR_CONFIG},
        {"dual channel with joint stereo", [](Mp3EncConfig& c) { c.dualChannel = 1; }, MP3ENC_ERR_CONFIG},
        {"rate limit without its mode", [](Mp3EncConfig& c) { c.rateLimit = 256000; }, MP3ENC_ERR_CONFIG},
        {"reserved word set", [](Mp3EncConfig& c) { c.reserved = 1; }, MP3ENC_ERR_CONFIG},
        {"negative bandwidth", [](Mp3EncConfig& c) { c.bandwidth = -1.0f; }, MP3ENC_ERR_CONFIG},
        {"ancillary rate above the audio", [](Mp3EncConfig& c) { c.ancillaryBitRate = 150000; }, MP3ENC_ERR_CONFIG},
        {"pipeline of one slot", [](Mp3EncConfig& c) { c.pipelineDepth = 1; }, MP3ENC_ERR_CONFIG},
        {"pipeline of five slots", [](Mp3EncConfig& c) { c.pipelineDepth = 5; }, MP3ENC_OK},
    };
    for (const auto& tc : cases) {
        Mp3EncConfig c = engineConfig();
        tc.change(c);
        // The handle is preset to a non-null value, so the next check proves that open writes null
        // on failure and non-null on success.
        Mp3EncHandle h = reinterpret_cast<Mp3EncHandle>(&c);
        EXPECT_EQ(mp3encOpen(&c, &h), tc.expect) << tc.name;
        EXPECT_EQ(h != nullptr, tc.expect == MP3ENC_OK) << tc.name;
        // Close is called on every outcome, including a null handle after a refused open.
        mp3encClose(h);
    }
    Mp3EncHandle h = nullptr;
    // A null config and a null handle pointer are both refused with the configuration error; close
    // accepts null.
    EXPECT_EQ(mp3encOpen(nullptr, &h), MP3ENC_ERR_CONFIG);
    Mp3EncConfig c = engineConfig();
    EXPECT_EQ(mp3encOpen(&c, nullptr), MP3ENC_ERR_CONFIG);
    mp3encClose(nullptr);
}

// One info case: the channel, ancillary and bandwidth inputs, and the expected output bound,
// ancillary capacity in bits and effective bandwidth.
struct InfoCase {
    int rate, channels, outputs, ancillaryBitRate, ancillaryMode;
    float bandwidth;
    int32_t maxOutput, capacityBits;
    float expectBandwidth;
};

TEST(Mp3encApi, InfoCarriesTheDerivedFigures) {
    // A bandwidth of 0 becomes half the sample rate, and 30000 at 44100 Hz is held to 22050.
    // Without an ancillary rate the capacity is 64 bits.
    const InfoCase cases[] = {
        {44100, 2, 2, 0, 0, 0.0f, 1254, 64, 22050.0f},
        {48000, 2, 2, 0, 0, 0.0f, 1154, 64, 24000.0f},
        {44100, 2, 2, 27257, 0, 16000.0f, 1254, 712, 16000.0f},   // the engine's six-channel settings
        {48000, 2, 2, 29667, 0, 16000.0f, 1154, 712, 16000.0f},
        {44100, 2, 2, 27257, 1, 16000.0f, 1254, 736, 16000.0f},
        {44100, 1, 1, 0, 0, 0.0f, 1254, 64, 22050.0f},
        {44100, 2, 2, 0, 0, 30000.0f, 1254, 64, 22050.0f},
    };
    for (const auto& tc : cases) {
        Mp3EncConfig c = engineConfig(tc.rate);
        c.inputChannels = tc.channels;
        c.outputChannels = tc.outputs;
        c.jointStereo = tc.outputs == 2;
        c.ancillaryBitRate = tc.ancillaryBitRate;
        c.ancillaryMode = tc.ancillaryMode;
        c.bandwidth = tc.bandwidth;
        Mp3EncHandle h = nullptr;
        ASSERT_EQ(mp3encOpen(&c, &h), MP3ENC_OK);
        Mp3EncInfo info;
        // The info is prefilled with a non-zero pattern, so every checked field must really be
        // written by mp3encGetInfo.
        std::memset(&info, 0x77, sizeof info);
        EXPECT_EQ(mp3encGetInfo(h, &info), MP3ENC_OK);
        EXPECT_EQ(info.encoderDelay, 1201);
        EXPECT_EQ(info.granulesPerFrame, 2);
        EXPECT_EQ(info.maxOutputBytesPerCall, tc.maxOutput) << tc.rate;
        EXPECT_EQ(info.ancillaryCapacityBits, tc.capacityBits) << tc.ancillaryBitRate;
        EXPECT_FLOAT_EQ(info.bandwidth, tc.expectBandwidth);
        EXPECT_EQ(info.framePeriodA, 1);
        EXPECT_EQ(info.framePeriodB, 1);
        EXPECT_EQ(mp3encGetInfo(h, nullptr), MP3ENC_OK);
        mp3encClose(h);
    }
}

// Fixture run once per build: true forces the generic code path while the encoder opens, and false
// keeps SSE2. The output buffer is sized to the reported per-call maximum, and the input holds one
// silent granule of 1152 values.
class EncodeCalls : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        mp3test::ForceGeneric force(GetParam());
        Mp3EncConfig c = engineConfig();
        ASSERT_EQ(mp3encOpen(&c, &h), MP3ENC_OK);
        mp3encGetInfo(h, &info);
        out.resize(size_t(info.maxOutputBytesPerCall));
        in.assign(1152, 0.0f);
    }
    void TearDown() override { mp3encClose(h); }
    int encode(int32_t values, int32_t size, int32_t* anc = nullptr) {
        static const uint8_t bytes[300] = {};
        // The 300-byte zero buffer is passed only together with an ancillary count; otherwise both
        // are null. The marker pointer is always null.
        return mp3encEncode(h, in.data(), values, out.data(), size, &produced, anc ? bytes : nullptr, anc, nullptr);
    }
    Mp3EncHandle h = nullptr;
    Mp3EncInfo info{};
    std::vector<uint8_t> out;
    std::vector<float> in;
    int32_t produced = -1;
};

TEST_P(EncodeCalls, BadCallsReturnTheirCodesBeforeAnyWork) {
    // One call must carry exactly 1152 values (576 stereo pairs) or fewer as a short granule; 1153
    // and -2 are refused.
    EXPECT_EQ(encode(1153, info.maxOutputBytesPerCall), MP3ENC_ERR_CONFIG);
    EXPECT_EQ(encode(1151, info.maxOutputBytesPerCall), MP3ENC_ERR_CONFIG);
    EXPECT_EQ(encode(-2, info.maxOutputBytesPerCall), MP3ENC_ERR_CONFIG);
    // An output buffer one byte below the reported maximum is refused before any coding.
    EXPECT_EQ(encode(1152, info.maxOutputBytesPerCall - 1), MP3ENC_ERR_OUTPUT_SMALL);
    int32_t negative = -1;
    EXPECT_EQ(encode(1152, info.maxOutputBytesPerCall, &negative), MP3ENC_ERR_ANCILLARY);
    // The granule count is still 0, showing that none of the refused calls analysed input.
    EXPECT_EQ(mp3encGetGranuleCount(h), 0);
    EXPECT_EQ(mp3encEncode(nullptr, in.data(), 1152, out.data(), 8192, &produced, nullptr, nullptr, nullptr), MP3ENC_ERR_CONFIG);
    EXPECT_EQ(mp3encEncode(h, in.data(), 1152, out.data(), 8192, nullptr, nullptr, nullptr, nullptr), MP3ENC_ERR_CONFIG);
    // A short granule is padded with zero pairs.
    EXPECT_EQ(encode(1150, info.maxOutputBytesPerCall), MP3ENC_OK);
    // Nothing is produced yet, because a frame needs two granules.
    EXPECT_EQ(produced, 0);
}

TEST_P(EncodeCalls, FlushingCodesWhatWasAnalysedAndEndsWithMinusTwo) {
    // Five granules: two whole frames and one granule of a frame that never completes.
    int64_t total = 0;
    // Five granules give two complete frames and one left-over granule.
    for (int g = 0; g < 5; ++g) {
        ASSERT_EQ(encode(1152, info.maxOutputBytesPerCall), MP3ENC_OK);
        total += produced;
    }
    int status = MP3ENC_OK;
    int calls = 0;
    // Calls with no input flush until the status changes; the 50-call cap stops a loop that never
    // ends.
    while ((status = encode(0, info.maxOutputBytesPerCall)) == MP3ENC_OK && calls < 50) {
        total += produced;
        ++calls;
    }
    EXPECT_EQ(status, MP3ENC_END_OF_STREAM);
    EXPECT_EQ(mp3encGetGranuleCount(h), 5);
    // At 44100 Hz every frame here is padded to 627 bytes, and the left-over granule yields no
    // frame.
    EXPECT_EQ(total, 627 * 2) << "two frames of 627 bytes";
    // Input after the end is accepted but not analysed.
    EXPECT_EQ(encode(1152, info.maxOutputBytesPerCall), MP3ENC_END_OF_STREAM);
}

TEST_P(EncodeCalls, AncillaryCountDropsByTheBytesTheFrameCarries) {
    // The capacity comes from the reported ancillary capacity in bits; with no ancillary rate that
    // is 64 bits, or 8 bytes.
    const int32_t capacity = info.ancillaryCapacityBits / 8;  // 8 bytes without an ancillary rate
    int32_t count = 5;
    ASSERT_EQ(encode(1152, info.maxOutputBytesPerCall, &count), MP3ENC_OK);
    EXPECT_EQ(count, 5) << "unchanged after the frame's first granule";
    ASSERT_EQ(encode(1152, info.maxOutputBytesPerCall, &count), MP3ENC_OK);
    // The count drops only when the frame's second granule completes it: all 5 bytes fit, so it
    // reaches 0.
    EXPECT_EQ(count, 0);
    count = capacity + 4;
    ASSERT_EQ(encode(1152, info.maxOutputBytesPerCall, &count), MP3ENC_OK);
    ASSERT_EQ(encode(1152, info.maxOutputBytesPerCall, &count), MP3ENC_OK);
    // Asking for capacity + 4 bytes places the capacity's worth and leaves 4 counted.
    EXPECT_EQ(count, 4) << "bytes beyond the capacity stay counted as not placed";
}

TEST_P(EncodeCalls, MarkerRequestPlacesOneSyncMarkerAndReportsItsOffset) {
    std::vector<uint8_t> stream;
    int32_t marker = 0;
    int32_t offset = -1;
    for (int g = 0; g < 12; ++g) {
        // The marker request is raised before granule 4. The encoder sets it back to 0 once
        // placed, which is when the offset is read, and only the first time.
        if (g == 4) marker = 1;
        ASSERT_EQ(mp3encEncode(h, in.data(), 1152, out.data(), int32_t(out.size()), &produced, nullptr, nullptr, &marker),
                  MP3ENC_OK);
        stream.insert(stream.end(), out.begin(), out.begin() + produced);
        if (g >= 4 && marker == 0 && offset < 0) offset = mp3encGetMarkerOffset(h);
    }
    int status;
    // Flushing passes a null input with 0 values and keeps the marker pointer, so no second marker
    // is requested.
    while ((status = mp3encEncode(h, nullptr, 0, out.data(), int32_t(out.size()), &produced, nullptr, nullptr,
                                  &marker)) == MP3ENC_OK)
        stream.insert(stream.end(), out.begin(), out.begin() + produced);
    ASSERT_EQ(status, MP3ENC_END_OF_STREAM);
    EXPECT_EQ(marker, 0);
    ASSERT_GE(offset, 0);
    // At least 10 bytes must follow the offset, the 9 compared below plus one more.
    ASSERT_LE(size_t(offset) + 10, stream.size());
    const uint8_t head[9] = {0xB4, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_TRUE(std::equal(head, head + 9, stream.begin() + offset)) << "offset " << offset;
    int found = 0;
    // The 9-byte pattern must occur exactly once in the whole stream, so no frame data happens to
    // repeat it.
    for (size_t i = 0; i + 9 <= stream.size(); ++i) found += std::equal(head, head + 9, stream.begin() + int64_t(i));
    EXPECT_EQ(found, 1);
    const auto parsed = mp3test::parseStream(stream);
    // The marker bytes must not break the frame structure the parser expects.
    EXPECT_TRUE(parsed.ok()) << parsed.error;
}

TEST_P(EncodeCalls, FlushOutputHandsOverNothingTwice) {
    for (int g = 0; g < 6; ++g) ASSERT_EQ(encode(1152, info.maxOutputBytesPerCall), MP3ENC_OK);
    int32_t first = -1, second = -1;
    // After six granules, the first flush hands over at most the per-call maximum and the second
    // hands over nothing.
    EXPECT_EQ(mp3encFlushOutput(h, out.data(), &first), MP3ENC_OK);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, info.maxOutputBytesPerCall);
    EXPECT_EQ(mp3encFlushOutput(h, out.data(), &second), MP3ENC_OK);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(mp3encFlushOutput(nullptr, out.data(), &second), MP3ENC_ERR_CONFIG);
}

// Names the two runs Generic and Sse2 after the parameter.
INSTANTIATE_TEST_SUITE_P(BothBuilds, EncodeCalls, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Generic" : "Sse2"; });

vtest::Audio music(int rate, int channels, double seconds, uint64_t seed) {
    // Each channel gets two sines, low-level noise from its own seed, and clicks every half second
    // from a third of a second on. At 44100 Hz the first click is at frame 14700, then 36750 and
    // so on.
    vtest::Audio a = vtest::makeSilence(rate, channels, int64_t(seconds * rate));
    for (int ch = 0; ch < channels; ++ch) {
        vtest::addSine(a, ch, 220.0 * (ch + 1), 0.2);
        vtest::addSine(a, ch, 1760.0 + 100 * ch, 0.05);
        vtest::addNoise(a, ch, 0.03, seed + ch);
        for (int64_t f = rate / 3; f < a.frames(); f += rate / 2) vtest::addClick(a, ch, f, 0.6f);
    }
    return a;
}

TEST(Mp3encApi, FrameSizesKeepTheRateExact) {
    for (int rate : {44100, 48000}) {
        EncodeOptions o;
        o.rate = rate;
        const auto r = mp3test::encodeAudio(music(rate, 2, 2.0, 3), o);
        ASSERT_EQ(r.status, 0);
        ASSERT_FALSE(r.frameSizes.empty());
        int64_t sum = 0;
        int small = 0;
        for (int32_t s : r.frameSizes) {
            sum += s;
            // At 48000 Hz every frame is exactly 576 bytes; at 44100 Hz a frame is 626 bytes
            // unpadded or 627 padded.
            EXPECT_TRUE(rate == 48000 ? s == 576 : (s == 626 || s == 627)) << s;
            small += s == 626;
        }
        EXPECT_EQ(sum, int64_t(r.bytes.size()));
        // One frame per two granules fed, and the frame sizes sum to the whole stream.
        EXPECT_EQ(int64_t(r.frameSizes.size()), r.granulesFed / 2);
        if (rate == 44100) {
            // 192000 x 1152 / 44100 / 8 = 626.94 bytes: one frame in about sixteen is unpadded.
            const double bits = 8.0 * double(sum) / double(r.frameSizes.size());
            // The mean may stray by at most 1.5 bytes spread over all frames, in bits. The
            // unpadded share should be about 0.06, from 1 - 0.94 of a byte.
            EXPECT_NEAR(bits, 192000.0 * 1152 / 44100, 8.0 * 1.5 / r.frameSizes.size() + 1e-9);
            EXPECT_NEAR(double(small) / r.frameSizes.size(), 1.0 / 16.3, 0.04);
        }
    }
}

// Every frame of our streams re-read by the independent parser: audio bits as counted, ancillary
// bytes at the end of the frame's main data, nothing lost or shifted.
TEST(Mp3encApi, ParserFindsEveryPacketAtTheEndOfItsFrame) {
    for (int mode : {0, 1}) {
        EncodeOptions o;
        o.ancillaryBitRate = 27257;
        o.ancillaryMode = mode;
        o.bandwidth = 16000.0f;
        std::vector<std::vector<uint8_t>> sent;
        auto packet = [&](int64_t frame) {
            // Packet sizes cycle through 0..89 by frame number with a byte pattern from the frame,
            // and each packet is remembered in order to compare with frame f.
            const int n = int(frame % 90);  // 0 .. 89 bytes
            std::vector<uint8_t> p(static_cast<size_t>(n), uint8_t(0));
            for (int i = 0; i < n; ++i) p[size_t(i)] = uint8_t(frame * 7 + i * 13 + 1);
            sent.push_back(p);
            return p;
        };
        const auto r = mp3test::encodeAudio(music(44100, 2, 3.0, 5), o, packet);
        ASSERT_EQ(r.status, 0);
        for (int32_t left : r.ancillaryLeft) EXPECT_EQ(left, mode == 0 ? 0 : std::max(0, left)) << "raw mode places every byte";
        const auto s = mp3test::parseStream(r.bytes);
        ASSERT_TRUE(s.ok()) << s.error;
        ASSERT_EQ(s.frames.size(), r.frameSizes.size());
        for (size_t f = 0; f < s.frames.size(); ++f) {
            const auto& fr = s.frames[f];
            for (int g = 0; g < 2; ++g)
                for (int ch = 0; ch < fr.channels; ++ch) ASSERT_FALSE(fr.gr[g][ch].error) << "frame " << f;
            const auto& want = sent[f];
            std::vector<uint8_t> got = fr.ancillary;
            // The end of the stream pads the last frame with zeros after its packet.
            if (f + 1 == s.frames.size())
                while (got.size() > want.size() + (mode == 1 && !want.empty() ? 3 : 0) && got.back() == 0) got.pop_back();
            if (mode == 1 && !want.empty()) {
                ASSERT_GE(got.size(), want.size() + 3);
                // Stuffing comes first; the framed packet ends the frame.
                got.erase(got.begin(), got.end() - int64_t(want.size() + 3));
                // In mode 1 the packet is framed: 0xA5, a length byte equal to the payload plus 3,
                // the payload, and one closing byte, dropped below.
                EXPECT_EQ(got[0], 0xA5);
                EXPECT_EQ(got[1], want.size() + 3);
                got = std::vector<uint8_t>(got.begin() + 2, got.end() - 1);
            } else if (got.size() > want.size()) {
                // Any bytes in front of the packet are stuffing, and only the last want.size()
                // bytes are compared.
                got.erase(got.begin(), got.end() - int64_t(want.size()));
            }
            EXPECT_EQ(got, want) << "frame " << f << " mode " << mode;
        }
    }
}

// Both builds code the same input into streams of the same format whose decoded difference is
// small: their arithmetic may differ in the last bits.
TEST(Mp3encApi, BothBuildsCodeTheSameStreamFormat) {
    EncodeOptions o;
    const auto a = music(44100, 2, 2.0, 9);
    o.generic = true;
    const auto g = mp3test::encodeAudio(a, o);
    o.generic = false;
    const auto s = mp3test::encodeAudio(a, o);
    ASSERT_EQ(g.status, 0);
    ASSERT_EQ(s.status, 0);
    // Both builds must choose identical frame sizes; only quantised values may differ.
    EXPECT_EQ(g.frameSizes, s.frameSizes);
    const auto pg = mp3test::parseStream(g.bytes), ps = mp3test::parseStream(s.bytes);
    ASSERT_TRUE(pg.ok());
    ASSERT_TRUE(ps.ok());
    int64_t lines = 0, differing = 0;
    for (size_t f = 0; f < pg.frames.size(); ++f)
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 576; ++k) {
                    ++lines;
                    differing += pg.frames[f].gr[gr][ch].values[k] != ps.frames[f].gr[gr][ch].values[k];
                }
    // Records the share of differing values in the test report; under 5% of all lines may differ.
    RecordProperty("differing_lines_percent", std::to_string(100.0 * double(differing) / double(lines)));
    EXPECT_LT(double(differing) / double(lines), 0.05);
}

}  // namespace

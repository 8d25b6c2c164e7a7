// Frame decoder construction, synchronisation and frame statuses, output formats.
#include <gtest/gtest.h>

#include <memory>

#include "frame_header.h"
#include "framedec_harness.h"
#include "framedec_stream_builder.h"

namespace {

using framedec_test::StreamParams;
using framedec_test::TestFrame;
using velmora::FrameDecoder;
using velmora::FrameDecoderOptions;

// Status words compared against decoder results, where 0 means a frame was produced. kSearched
// comes back while a lone frame has no following header yet, kLost is counted when sync is lost,
// kNeedData when more input is needed before the end is signalled, and kEof once the input is used
// up.
constexpr uint32_t kSearched = 0x81010001u, kLost = 0x81010002u, kNeedData = 0x81010003u, kEof = 0x81010004u;

// Every frame uses the default TestFrame: main_data_begin 0 and part2_3_length 0 in every granule,
// so no frame refers to bytes of an earlier frame.
std::vector<uint8_t> plainStream(int frames, const StreamParams& p = {}) {
    return framedec_test::buildStream(p, std::vector<TestFrame>(size_t(frames)));
}

// The returned pointer owns the decoder and deletes it at scope end. A failed creation is recorded
// with a non-fatal check only.
std::unique_ptr<FrameDecoder> make(const FrameDecoderOptions& o = {}) {
    FrameDecoder* d = nullptr;
    EXPECT_EQ(velmora::createFrameDecoder(&d, o), 0u);
    return std::unique_ptr<FrameDecoder>(d);
}

TEST(FrameDecoderCreate, RejectsBadArguments) {
    EXPECT_EQ(velmora::createFrameDecoder(nullptr, {}), 0xC0000001u);
    // The pointer is set to a non-null value first, so the check below shows that a failing
    // creation writes nullptr into it.
    FrameDecoder* d = reinterpret_cast<FrameDecoder*>(1);
    // For the third argument, 6000 and 1024 are rejected with 0xC1010003 and 2048 is accepted.
    EXPECT_EQ(velmora::createFrameDecoder(&d, {}, 6000), 0xC1010003u);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(velmora::createFrameDecoder(&d, {}, 1024), 0xC1010003u);
    ASSERT_EQ(velmora::createFrameDecoder(&d, {}, 2048), 0u);
    delete d;
}

TEST(FrameHeaderTest, AcceptsOnlyDecodableHeaders) {
    struct Case {
        uint32_t word;
        bool valid;
        int frameBytes;
    } cases[] = {
        {0xFFFB9040u, true, 417},   // MPEG-1 Layer III 128 kbit/s 44.1 kHz
        {0xFFFB9240u, true, 418},   // with padding
        {0xFFFBE640u, true, 961},   // 320 kbit/s at 48 kHz with padding
        {0xFFF39040u, true, 261},   // MPEG-2, 80 kbit/s at 22.05 kHz
        {0xFFE39040u, true, 522},   // MPEG-2.5, 80 kbit/s at 11.025 kHz
        {0xFFFBF040u, false, 0},    // bitrate index 15
        {0xFFFB0040u, false, 0},    // free format
        {0xFFFB9C40u, false, 0},    // sampling frequency index 3
        {0xFFF99040u, false, 0},    // layer 0 (reserved)
        {0xFFEB9040u, false, 0},    // version 01 (reserved)
        {0xFFDB9040u, false, 0},    // broken sync word
    };
    // The expected lengths follow the Layer III rule: MPEG-1 uses 144 * 128000 / 44100 = 417, and
    // padding adds one byte to give 418. MPEG-2 uses 72 * 80000 / 22050 = 261, and MPEG-2.5 uses
    // 72 * 80000 / 11025 = 522, with fractions dropped.
    for (const Case& c : cases) {
        velmora::l3::FrameHeader h;
        EXPECT_EQ(velmora::l3::parseFrameHeader(c.word, &h), c.valid) << std::hex << c.word;
        if (c.valid) {
            EXPECT_EQ(h.frameBytes, c.frameBytes) << std::hex << c.word;
        }
    }
    velmora::l3::FrameHeader h;
    // MPEG-1 with two channels carries 32 bytes of side information.
    ASSERT_TRUE(velmora::l3::parseFrameHeader(0xFFFB9040u, &h));  // joint stereo
    EXPECT_EQ(h.sideInfoBytes, 32);
    // MPEG-2 single channel carries 9 bytes of side information, and its frame has one granule of
    // 576 samples.
    ASSERT_TRUE(velmora::l3::parseFrameHeader(0xFFF390C0u, &h));  // MPEG-2 single channel
    EXPECT_EQ(h.sideInfoBytes, 9);
    EXPECT_EQ(h.samplesPerFrame(), 576);
}

TEST(FrameSyncTest, DecodesEveryFrameAndEndsWithEof) {
    const auto stream = plainStream(12);
    const auto run = framedec_test::decodeStream(stream, {}, 1000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.frames(), 12u);
    // Each frame is 1152 samples for each of 2 channels, with one float per sample.
    EXPECT_EQ(run.pcm.size(), 12u * 1152 * 2);
    EXPECT_EQ(run.calls.back().status, kEof);
    EXPECT_EQ(run.count(kLost), 0u);
}

// Garbage at the start, then frames with junk after frame `junkAfter`. While the first ten
// frames after a lock are confirmed by the header that follows them, the frame in front of the
// junk cannot be confirmed and is skipped; later in the stream only the junk itself is skipped.
size_t framesAroundJunk(size_t junkAfter, size_t total, size_t* lost) {
    auto good = plainStream(int(total));
    // With default parameters (128 kbit/s at 48 kHz), a frame is 144 * 128000 / 48000 = 384 bytes.
    const size_t fb = size_t(framedec_test::frameBytes(StreamParams{}));
    std::vector<uint8_t> stream(333, 0xFF);  // sync-like garbage first
    // Every seventh byte of the 0xFF run is set to its index, truncated to a byte. This scatters
    // sync-like byte pairs that do not line up on any frame grid.
    for (size_t i = 0; i < stream.size(); i += 7) stream[i] = uint8_t(i);
    stream.insert(stream.end(), good.begin(), good.begin() + long(junkAfter * fb));
    const std::vector<uint8_t> junk = {0xFF, 0xFB, 0x00, 0x12, 0x34, 0xFF, 0xE0, 0x55, 0xAA};
    // These nine bytes sit between two good frames and shift every later header off the
    // frame-length grid of the earlier ones.
    stream.insert(stream.end(), junk.begin(), junk.end());
    stream.insert(stream.end(), good.begin() + long(junkAfter * fb), good.end());
    const auto run = framedec_test::decodeStream(stream, {}, 512);
    EXPECT_TRUE(run.finished);
    *lost = run.count(kLost);
    return run.frames();
}

TEST(FrameSyncTest, SkipsGarbageBeforeAndBetweenFrames) {
    size_t lost = 0;
    // The junk sits after frame 14, past the first ten frames after the lock, so all 20 frames
    // decode. The single lost sync comes from the junk.
    EXPECT_EQ(framesAroundJunk(14, 20, &lost), 20u);
    EXPECT_EQ(lost, 1u);
    // The junk sits after frame 4, within the first ten frames after the lock, so the frame in
    // front of it is dropped and 7 of 8 frames decode.
    EXPECT_EQ(framesAroundJunk(4, 8, &lost), 7u);
    EXPECT_EQ(lost, 1u);
}

TEST(FrameSyncTest, FileCutMidFrameEndsWithEof) {
    auto stream = plainStream(5);
    // Cutting 100 bytes off the fifth 384-byte frame leaves it incomplete. Only four frames come
    // out, and decoding still ends with kEof instead of waiting for more data.
    stream.resize(stream.size() - 100);
    const auto run = framedec_test::decodeStream(stream, {}, 256);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.frames(), 4u);
    EXPECT_EQ(run.calls.back().status, kEof);
}

TEST(FrameSyncTest, EofIsStickyAndNothingIsProducedAfterIt) {
    auto d = make();
    const auto stream = plainStream(2);
    d->feed(stream.data(), uint32_t(stream.size()));
    d->endOfInput();
    // 2304 floats are 9216 bytes, exactly one stereo MPEG-1 frame (1152 * 2 * 4).
    std::vector<float> out(2304);
    uint32_t produced = 0;
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0u);
    for (int i = 0; i < 3; ++i) {
        // Each call after the two frames reports kEof and writes nothing, however often it is
        // repeated.
        EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), kEof);
        EXPECT_EQ(produced, 0u);
    }
    EXPECT_TRUE(d->inputExhausted());
    // A reset starts over: new input is accepted and decoded.
    d->reset();
    EXPECT_FALSE(d->inputExhausted());
    d->feed(stream.data(), uint32_t(stream.size()));
    // Without endOfInput, the first frame still decodes, because the second frame's header follows
    // it and confirms it.
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(produced, 9216u);
}

TEST(FrameSyncTest, NeedsTwoAgreeingHeadersBeforeTheEnd) {
    auto d = make();
    const auto stream = plainStream(3);
    const int fb = framedec_test::frameBytes(StreamParams{});
    std::vector<float> out(2304);
    uint32_t produced = 0;
    // Only the first 384 bytes are fed. A header without a confirming successor produces nothing.
    d->feed(stream.data(), uint32_t(fb));  // one frame, no following header yet
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), kSearched);
    EXPECT_EQ(produced, 0u);
    // The rest of the second frame is fed together with the 4-byte third header. Now the first
    // frame is confirmed by the second header and decodes.
    d->feed(stream.data() + fb, uint32_t(fb + 4));
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0u);
    // Locked: the second frame is complete, the third header is there.
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0u);
    // The third frame's body was never fed and the input was not ended, so the decoder asks for
    // data instead of reporting the end.
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), kNeedData);
}

TEST(FrameSyncTest, LayerTwoStreamIsWrongLayer) {
    StreamParams p;
    p.layerBits = 2;  // Layer II, 128 kbit/s at 48 kHz: 384-byte frames
    const auto run = framedec_test::decodeStream(plainStream(6, p));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.frames(), 0u);
    // Each rejected Layer II header is reported with 0xC1010002 while nothing is decoded. The
    // check requires at least five reports for the six headers.
    EXPECT_GE(run.count(0xC1010002u), 5u);
}

TEST(FrameSyncTest, SampleRateChangeLosesSyncAndRelocks) {
    StreamParams a;  // 48 kHz
    StreamParams b;
    // At 32 kHz a 128 kbit/s frame is 144 * 128000 / 32000 = 576 bytes. The switch breaks the
    // 384-byte grid of the first 14 frames.
    b.rateIndex = 2;  // 32 kHz
    auto stream = plainStream(14, a);
    const auto second = plainStream(6, b);
    stream.insert(stream.end(), second.begin(), second.end());
    const auto run = framedec_test::decodeStream(stream, {}, 600);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.count(kLost), 1u);
    EXPECT_EQ(run.frames(), 20u);
    int rateChanges = 0, lastRate = 0;
    // Only calls that produced output count. lastRate starts at 0, so the first frame is not taken
    // as a change.
    for (const auto& c : run.calls)
        if (c.producedBytes) {
            if (lastRate && c.info.sampleRate != lastRate) ++rateChanges;
            lastRate = c.info.sampleRate;
        }
    EXPECT_EQ(rateChanges, 1);
    EXPECT_EQ(lastRate, 32000);
}

TEST(FrameSyncTest, BufferTooSmallIsAnErrorAndTheFrameIsNotLost) {
    auto d = make();
    const auto stream = plainStream(4);
    d->feed(stream.data(), uint32_t(stream.size()));
    d->endOfInput();
    std::vector<float> out(2304);
    uint32_t produced = 0;
    // The capacity is one byte short of a frame, so the call fails with 0xC1010003 and writes
    // nothing. The frame must stay queued for the next call.
    EXPECT_EQ(d->decodeFloat(out.data(), 9215, &produced, nullptr, nullptr, 0, 0, 0), 0xC1010003u);
    EXPECT_EQ(produced, 0u);
    int frames = 0;
    // The loop is capped at 10 calls so the test cannot spin forever if kEof never comes. All four
    // frames must still appear.
    for (int i = 0; i < 10; ++i) {
        const uint32_t s = d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0);
        if (s == kEof) break;
        frames += produced > 0;
    }
    EXPECT_EQ(frames, 4);
}

TEST(FrameSyncTest, SingleFrameStreamDecodesAtTheEnd) {
    // A single frame has no following header to confirm it. It still decodes once the input is
    // ended.
    const auto run = framedec_test::decodeStream(plainStream(1));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.frames(), 1u);
}

struct FormatCase {
    const char* name;
    FrameDecoderOptions options;
    bool integer;
    // The size is in bytes. For example, Float is 1152 * 2 * 4 = 9216, and Int16 is 1152 * 2 * 2 =
    // 4608.
    uint32_t bytesPerFrame;  // for a 48 kHz stereo MPEG-1 frame
    int channels;
    int outputRate;
};

// This makes gtest print the case name instead of a byte dump of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OutputFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutputFormatTest, ProducesTheAnnouncedLayout) {
    const FormatCase& c = GetParam();
    FrameDecoder* raw = nullptr;
    ASSERT_EQ(velmora::createFrameDecoder(&raw, c.options), 0u);
    std::unique_ptr<FrameDecoder> d(raw);
    const auto stream = plainStream(3);
    d->feed(stream.data(), uint32_t(stream.size()));
    d->endOfInput();
    std::vector<uint8_t> out(9216);
    uint32_t produced = 0;
    // The capacity is in bytes for both entry points. Float output is written through the byte
    // buffer reinterpreted as floats.
    auto decode = [&](uint32_t capacity) {
        return c.integer ? d->decodeInteger(out.data(), capacity, &produced, nullptr, nullptr, 0, 0, 0)
                         : d->decodeFloat(reinterpret_cast<float*>(out.data()), capacity, &produced, nullptr, nullptr,
                                          0, 0, 0);
    };
    // One byte less than a frame is refused. The next call with the exact size must then deliver
    // that same frame in full.
    EXPECT_EQ(decode(c.bytesPerFrame - 1), 0xC1010003u);
    EXPECT_EQ(decode(c.bytesPerFrame), 0u);
    EXPECT_EQ(produced, c.bytesPerFrame);
    // The decoder reports its output channels and output rate apart from the stream's own values.
    // The stream's rate stays 48000 Hz whatever reduction or mono option is chosen.
    EXPECT_EQ(d->lastFrame().channels, c.channels);
    EXPECT_EQ(d->lastFrame().outputSampleRate, c.outputRate);
    EXPECT_EQ(d->lastFrame().sampleRate, 48000);
    EXPECT_EQ(d->lastFrame().bitrate, 128000);
    EXPECT_EQ(d->lastFrame().samplesPerFrame, 1152);
}

// The options are given in declaration order. The first field is the rate reduction, the second is
// mono output, and a third field set to 1 gives 8-bit integer output. Half the rate gives 576 * 2
// * 4 = 4608 bytes at 24000 Hz. A quarter of the rate in mono Int16 gives 288 * 1 * 2 = 576 bytes
// at 12000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Formats, OutputFormatTest,
    ::testing::Values(FormatCase{"Float", {}, false, 9216, 2, 48000},
                      FormatCase{"Int16", {}, true, 4608, 2, 48000},
                      FormatCase{"Int8", {0, 0, 1}, true, 2304, 2, 48000},
                      FormatCase{"Mono", {0, 1, 0}, false, 4608, 1, 48000},
                      FormatCase{"Half", {1, 0, 0}, false, 4608, 2, 24000},
                      FormatCase{"QuarterMonoInt16", {2, 1, 0}, true, 576, 1, 12000}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Frames that carry audio data (count1 quadruples made of the slot pattern) for output checks.
std::vector<uint8_t> audibleStream(int frames) {
    std::vector<TestFrame> f(static_cast<size_t>(frames));
    for (auto& t : f) {
        // A nonzero part2_3_length and a high global gain let the slot pattern decode into audible
        // samples.
        t.part23Length = 600;
        t.globalGain = 200;
    }
    return framedec_test::buildStream(StreamParams{}, f);
}

std::vector<uint8_t> decodeAllInteger(const std::vector<uint8_t>& stream, const FrameDecoderOptions& o, int sampleBytes) {
    auto d = make(o);
    d->feed(stream.data(), uint32_t(stream.size()));
    d->endOfInput();
    // 4608 bytes holds one Int16 stereo frame.
    std::vector<uint8_t> all, out(4608);
    for (int i = 0; i < 100; ++i) {
        // produced is reset before each call, so calls that produce nothing append nothing.
        uint32_t produced = 0;
        const uint32_t s = d->decodeInteger(out.data(), uint32_t(out.size()), &produced, nullptr, nullptr, 0, 0, 0);
        if (s == kEof) break;
        all.insert(all.end(), out.begin(), out.begin() + produced);
    }
    // The collected output must hold only whole samples.
    EXPECT_EQ(all.size() % size_t(sampleBytes), 0u);
    return all;
}

TEST(OutputFormatTest, IntegerAndMonoOutputsFollowTheFloatOutput) {
    const auto stream = audibleStream(6);
    ASSERT_LT(stream.size(), 8192u);
    const auto stereo = framedec_test::decodeStream(stream);
    ASSERT_EQ(stereo.frames(), 6u);
    double energy = 0;
    for (float v : stereo.pcm) energy += double(v) * v;
    ASSERT_GT(energy, 1e-3) << "the frames should carry sound";

    const std::vector<int16_t> expected16 = framedec_test::toPcm16(stereo.pcm);
    const std::vector<uint8_t> raw16 = decodeAllInteger(stream, {}, 2);
    ASSERT_EQ(raw16.size(), expected16.size() * 2);
    // Int16 output is little-endian: the low byte comes first.
    for (size_t i = 0; i < expected16.size(); ++i)
        ASSERT_EQ(int16_t(raw16[2 * i] | (raw16[2 * i + 1] << 8)), expected16[i]) << i;

    const std::vector<uint8_t> raw8 = decodeAllInteger(stream, {0, 0, 1}, 1);
    ASSERT_EQ(raw8.size(), stereo.pcm.size());
    for (size_t i = 0; i < raw8.size(); ++i) {
        // The 8-bit value is floor(x * 128 + 128.5), clamped to 0..255. For example, 0.0 gives
        // 128, -1.0 gives 0, and 1.0 gives 256, which is clamped to 255.
        const double v = std::floor(double(stereo.pcm[i]) * 128.0 + 128.5);
        ASSERT_EQ(raw8[i], uint8_t(v < 0 ? 0 : v > 255 ? 255 : v)) << i;  // unsigned, 128 = silence
    }

    FrameDecoderOptions mono;
    mono.monoOutput = 1;
    const auto m = framedec_test::decodeStream(stream, mono);
    ASSERT_EQ(m.pcm.size() * 2, stereo.pcm.size());
    // Mono output is the mean of the left and right samples of the stereo decode.
    for (size_t i = 0; i < m.pcm.size(); ++i)
        ASSERT_FLOAT_EQ(m.pcm[i], 0.5f * (stereo.pcm[2 * i] + stereo.pcm[2 * i + 1])) << i;
}

TEST(FrameSyncTest, StartInsideTheReservoirGivesOneSilentFrameThenAudio) {
    // Every frame reaches 100 bytes back; decoding from the fourth frame on (as after a seek)
    // finds the first frame's main data missing.
    std::vector<TestFrame> frames(8);
    for (auto& f : frames) {
        f.mainDataBegin = 100;
        f.part23Length = 300;
    }
    const auto whole = framedec_test::buildStream(StreamParams{}, frames);
    const size_t fb = size_t(framedec_test::frameBytes(StreamParams{}));
    auto d = make();
    std::vector<float> out(2304);
    uint32_t produced = 0;
    // Decode two frames, then seek: reset and feed from the fourth frame.
    d->feed(whole.data(), uint32_t(whole.size()));
    // The first frame points 100 bytes back before the start of the stream, so it gets status
    // 0x41010002 instead of 0.
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0x41010002u);
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0u);
    d->reset();
    // Feeding from byte 3 * 384 starts at the fourth frame, whose back reference lands in the
    // third frame. That frame is no longer in the buffer after the reset.
    d->feed(whole.data() + 3 * fb, uint32_t(whole.size() - 3 * fb));
    d->endOfInput();
    EXPECT_EQ(d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0), 0x41010002u);
    // A frame with missing main data still yields a full frame of output, all of it zero.
    EXPECT_EQ(produced, 9216u);
    EXPECT_TRUE(d->lastFrame().mainDataMissing);
    for (float v : out) ASSERT_EQ(v, 0.0f) << "the frame after a reset starts from silent filter banks";
    int decoded = 0;
    for (int i = 0; i < 10; ++i) {
        const uint32_t s = d->decodeFloat(out.data(), 9216, &produced, nullptr, nullptr, 0, 0, 0);
        if (s == kEof) break;
        EXPECT_EQ(s, 0u);
        decoded += produced > 0;
    }
    // Five frames were fed after the reset. After the silent first one, the other four decode with
    // status 0.
    EXPECT_EQ(decoded, 4);
}

}  // namespace

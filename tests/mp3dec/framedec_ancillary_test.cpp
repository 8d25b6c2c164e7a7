// Ancillary bytes: frame n's are the main-data bytes from the end of its audio data up to frame
// n+1's main data; they arrive with the call that decodes frame n+1, the last frame's at the end.
#include <gtest/gtest.h>

#include "framedec_harness.h"
#include "framedec_stream_builder.h"

namespace {

using framedec_test::StreamParams;
using framedec_test::TestFrame;

struct AncillaryCase {
    const char* name;
    StreamParams params;
    std::vector<TestFrame> frames;
};

// Audio bytes of one frame: part2_3_length of every granule and channel, rounded up to bytes.
int audioBytes(const StreamParams& p, const TestFrame& f) {
    const int granules = p.lsf ? 1 : 2, channels = p.mono ? 1 : 2;
    return (granules * channels * f.part23Length + 7) / 8;
}

void PrintTo(const AncillaryCase& c, std::ostream* os) { *os << c.name; }

class AncillaryTest : public ::testing::TestWithParam<AncillaryCase> {};

TEST_P(AncillaryTest, FrameBytesArriveWithTheNextFrameAndTheLastAtTheEnd) {
    const AncillaryCase& c = GetParam();
    std::vector<uint8_t> mainData;
    const std::vector<uint8_t> stream = framedec_test::buildStream(c.params, c.frames, &mainData);
    const int slot = framedec_test::slotBytes(c.params);

    // Expected: main-data stream positions. Frame n's main data begins mainDataBegin bytes before
    // its own slot; bytes before the stream's start do not exist.
    const int count = int(c.frames.size());
    std::vector<std::vector<uint8_t>> expected(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        int from = n * slot - c.frames[size_t(n)].mainDataBegin + audioBytes(c.params, c.frames[size_t(n)]);
        int to = n + 1 < count ? (n + 1) * slot - c.frames[size_t(n + 1)].mainDataBegin : count * slot;
        from = std::max(from, 0);
        if (to > from) expected[size_t(n)].assign(mainData.begin() + from, mainData.begin() + to);
    }

    const framedec_test::DecodeRun run = framedec_test::decodeStream(stream, {}, 700);
    ASSERT_TRUE(run.finished);
    std::vector<std::vector<uint8_t>> delivered;
    for (const auto& call : run.calls) {
        if (call.producedBytes == 0) {
            EXPECT_TRUE(call.ancillary.empty()) << "a call without PCM delivered ancillary bytes";
            continue;
        }
        delivered.push_back(call.ancillary);
    }
    ASSERT_EQ(int(delivered.size()), count);
    EXPECT_TRUE(delivered[0].empty()) << "nothing precedes the first frame";
    for (int n = 0; n + 1 < count; ++n) EXPECT_EQ(delivered[size_t(n + 1)], expected[size_t(n)]) << "frame " << n;
    EXPECT_EQ(run.remaining, expected[size_t(count - 1)]) << "last frame";
}

std::vector<TestFrame> withBegins(std::initializer_list<int> begins, int part23 = 0) {
    std::vector<TestFrame> frames;
    for (int b : begins) {
        TestFrame f;
        f.mainDataBegin = b;
        f.part23Length = part23;
        frames.push_back(f);
    }
    return frames;
}

StreamParams mono() {
    StreamParams p;
    p.mono = true;
    return p;
}
StreamParams lsfStereo() {
    StreamParams p;
    p.lsf = true;
    return p;
}
StreamParams crcStereo() {
    StreamParams p;
    p.crc = true;
    return p;
}

std::vector<TestFrame> corruptFirstGranule() {
    // big_values 300 empties the granule, yet its 16 bits still come before the next granule's.
    std::vector<TestFrame> frames = withBegins({0, 0, 0}, 16);
    frames[1].bigValues = 300;
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AncillaryTest,
    ::testing::Values(AncillaryCase{"WholeSlots", StreamParams{}, withBegins({0, 0, 0, 0})},
                      AncillaryCase{"Reservoir", StreamParams{}, withBegins({0, 100, 50, 0, 300, 30, 511})},
                      AncillaryCase{"StartsInTheReservoir", StreamParams{}, withBegins({120, 40, 0})},
                      AncillaryCase{"AfterAudioData", mono(), withBegins({0, 13, 200, 7}, 13)},
                      AncillaryCase{"LowerSamplingRate", lsfStereo(), withBegins({0, 255, 17, 0})},
                      AncillaryCase{"WithCrc", crcStereo(), withBegins({0, 64, 0})},
                      AncillaryCase{"CorruptGranuleKeepsPosition", StreamParams{}, corruptFirstGranule()}),
    [](const ::testing::TestParamInfo<AncillaryCase>& info) { return std::string(info.param.name); });

TEST(AncillaryTest, MissingMainDataFrameReportsAndStillDeliversTheHeldBytes) {
    std::vector<uint8_t> mainData;
    const auto stream = framedec_test::buildStream(StreamParams{}, withBegins({120, 40, 0}), &mainData);
    const auto run = framedec_test::decodeStream(stream);
    ASSERT_TRUE(run.finished);
    std::vector<const framedec_test::DecodeCall*> frames;
    for (const auto& c : run.calls)
        if (c.producedBytes) frames.push_back(&c);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->status, 0x41010002u);
    EXPECT_TRUE(frames[0]->info.mainDataMissing);
    EXPECT_EQ(frames[1]->status, 0u);
    EXPECT_FALSE(frames[1]->info.mainDataMissing);
}

TEST(AncillaryTest, CrcFailureGivesSilenceAndLosesNoOtherFramesBytes) {
    std::vector<TestFrame> frames = withBegins({0, 0, 0, 0});
    frames[2].corruptCrc = true;
    std::vector<uint8_t> mainData;
    const StreamParams p = crcStereo();
    const auto stream = framedec_test::buildStream(p, frames, &mainData);
    const auto run = framedec_test::decodeStream(stream);
    ASSERT_TRUE(run.finished);
    std::vector<const framedec_test::DecodeCall*> out;
    for (const auto& c : run.calls)
        if (c.producedBytes) out.push_back(&c);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2]->status, 0x41010001u);
    EXPECT_TRUE(out[2]->info.crcError);
    EXPECT_EQ(out[3]->status, 0u);
    const int slot = framedec_test::slotBytes(p);
    // Frame 1's bytes run to the damaged frame's slot; the damaged frame's own are unknown.
    EXPECT_EQ(out[2]->ancillary, std::vector<uint8_t>(mainData.begin() + slot, mainData.begin() + 2 * slot));
    EXPECT_TRUE(out[3]->ancillary.empty());
    EXPECT_EQ(run.remaining, std::vector<uint8_t>(mainData.begin() + 3 * slot, mainData.end()));
}

}  // namespace

namespace {

// Junk between frames and an ID3v1 tag at the end break the lock (both well after the ten
// frames that follow each lock are confirmed); the frame in front of each break keeps the rest of
// its slot as its ancillary bytes.
TEST(AncillaryTest, FrameBeforeABreakKeepsItsBytes) {
    const StreamParams p;
    constexpr size_t kFrames = 30, kJunkAfter = 13;
    std::vector<uint8_t> mainData;
    const auto frames = framedec_test::buildStream(p, std::vector<TestFrame>(kFrames), &mainData);
    const size_t fb = size_t(framedec_test::frameBytes(p));
    const size_t slot = size_t(framedec_test::slotBytes(p));
    std::vector<uint8_t> stream(frames.begin(), frames.begin() + long(kJunkAfter * fb));
    const std::vector<uint8_t> junk = {0x12, 0xFF, 0xFB, 0x00, 0x00, 0x41, 0x42};
    stream.insert(stream.end(), junk.begin(), junk.end());
    stream.insert(stream.end(), frames.begin() + long(kJunkAfter * fb), frames.end());
    std::vector<uint8_t> tag(128, ' ');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    stream.insert(stream.end(), tag.begin(), tag.end());

    const auto run = framedec_test::decodeStream(stream, {}, 1000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.count(0x81010002u), 2u);  // the junk and the tag
    std::vector<std::vector<uint8_t>> delivered;
    for (const auto& c : run.calls)
        if (c.producedBytes) delivered.push_back(c.ancillary);
    ASSERT_EQ(delivered.size(), kFrames);
    for (size_t n = 0; n + 1 < kFrames; ++n)
        EXPECT_EQ(delivered[n + 1], std::vector<uint8_t>(mainData.begin() + long(n * slot),
                                                         mainData.begin() + long((n + 1) * slot)))
            << "frame " << n;
    EXPECT_EQ(run.remaining, std::vector<uint8_t>(mainData.begin() + long((kFrames - 1) * slot), mainData.end()));
}

}  // namespace

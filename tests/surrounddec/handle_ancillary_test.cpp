// The handle over the real frame decoder: every frame leaves together with its own ancillary
// bytes, whatever the reservoir does and however the input is chunked; the last frame's come
// from the end of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framedec_stream_builder.h"
#include "surround_decoder.h"

namespace {

using namespace velmora;

TEST(HandleAncillary, EachFrameLeavesWithItsOwnBytes) {
    const framedec_test::StreamParams params;  // MPEG-1, 48000 Hz, 128 kbit/s, stereo
    // Empty granules: each frame's main data is empty, so everything between the frame's main
    // data start and the next frame's is that frame's ancillary data.
    const int mainDataBegin[] = {0, 0, 10, 0, 100, 5, 0, 200, 511, 3, 0};
    std::vector<framedec_test::TestFrame> frames;
    for (int begin : mainDataBegin) frames.push_back({begin, 0, 0, false});
    std::vector<uint8_t> mainData;
    const std::vector<uint8_t> stream = framedec_test::buildStream(params, frames, &mainData);
    const size_t slot = size_t(framedec_test::slotBytes(params));
    auto mainStart = [&](size_t n) { return n < frames.size() ? n * slot - size_t(frames[n].mainDataBegin) : mainData.size(); };

    for (uint32_t chunk : {1u, 97u, 1000u, 100000u}) {
        SCOPED_TRACE(chunk);
        SurroundDecoder* h = nullptr;
        ASSERT_EQ(surdecOpen(&h, 6), kSurdecOk);
        std::vector<float> out(kSurdecMaxFrameFloats);
        std::vector<uint8_t> ancillary(kSurdecMaxAncillaryBytes);
        size_t offered = 0, frame = 0, sampleFrames = 0;
        int32_t result = kSurdecOk;
        for (int calls = 0; calls < 100000 && result != kSurdecEndOfStream; ++calls) {
            const uint32_t n = uint32_t(std::min<size_t>(chunk, stream.size() - offered));
            if (n == 0) surdecEndOfInput(h);
            uint32_t consumed = 0, produced = 0, ancillaryBytes = 0;
            result = surdecDecode(h, stream.data() + offered, n, &consumed, out.data(), uint32_t(out.size()),
                                  &produced, nullptr, 0, 0, ancillary.data(), uint32_t(ancillary.size()),
                                  &ancillaryBytes);
            ASSERT_TRUE(result == kSurdecOk || result == kSurdecEndOfStream) << result;
            offered += consumed;
            if (produced == 0) continue;
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + produced, [](float v) { return v == 0.0f; }));
            sampleFrames += produced / 6;
            // The synthesiser's latency is hidden: the first frame leaves short, and one call
            // after the last frame hands out the rest, without ancillary bytes.
            if (frame == frames.size()) {
                EXPECT_EQ(ancillaryBytes, 0u);
                continue;
            }
            ASSERT_EQ(produced, (frame == 0 ? 576u : 1152u) * 6);
            const std::vector<uint8_t> want(mainData.begin() + long(mainStart(frame)),
                                            mainData.begin() + long(mainStart(frame + 1)));
            EXPECT_EQ(std::vector<uint8_t>(ancillary.begin(), ancillary.begin() + ancillaryBytes), want)
                << "frame " << frame;
            ++frame;
        }
        EXPECT_EQ(result, kSurdecEndOfStream);
        EXPECT_EQ(frame, frames.size());
        EXPECT_EQ(sampleFrames, frames.size() * 1152);
        EXPECT_NE(surdecInputEnded(h), 0);
        EXPECT_EQ(surdecClose(h), kSurdecOk);
    }
}

}  // namespace

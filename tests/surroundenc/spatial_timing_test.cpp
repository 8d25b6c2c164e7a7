#include <gtest/gtest.h>

#include <cmath>

#include "spatial_payload_reader.h"
#include "spatial_test_util.h"

// A click in C inside the flat part of analysis frame j's window is seen by frame j alone. Its
// down-mix reaches the MP3 stream pad + 576 + encoder delay samples later, in granule j + 4, and
// its cues and activity flags travel in packet slot j + 4: each packet describes exactly the frame
// that carries it.
TEST(SpatialTimingTest, CuesAndDownmixOfAClickMeetInTheSameGranule) {
    constexpr int kClickFrame = 9;
    constexpr int64_t kClickAt = 576 * kClickFrame + 64;
    vtest::Audio a = vtest::makeSilence(44100, 6, 1152 * 10);
    vtest::addClick(a, 2, kClickAt, 0.5f);
    auto run = spatialtest::runAnalyser(a);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.lag, 4);
    EXPECT_EQ(run.delay, 527 + 576);
    EXPECT_EQ((run.delay + spatialtest::kEncoderDelay) % 576, 0);
    EXPECT_EQ((run.delay + spatialtest::kEncoderDelay) / 576, run.lag);

    // Down-mix: the click leaves the analyser exactly `delay` samples late.
    int64_t peakAt = -1;
    float peak = 0.0f;
    for (int64_t n = 0; n * 2 < int64_t(run.downmix.size()); ++n)
        if (std::fabs(run.downmix[size_t(2 * n)]) > peak) {
            peak = std::fabs(run.downmix[size_t(2 * n)]);
            peakAt = n;
        }
    EXPECT_EQ(peakAt, kClickAt + run.delay);
    EXPECT_NEAR(peak, 0.44f * 0.5f * 32768.0f, 0.01f * 32768.0f);
    const int64_t granule = (peakAt + spatialtest::kEncoderDelay) / 576;
    EXPECT_EQ(granule, kClickFrame + 4);

    // Undelayed cues: only frame j sees the click.
    for (int j = 0; j < int(run.frames.size()); ++j)
        EXPECT_EQ(run.frames[size_t(j)].quantised.fine[1][10] == 16, j == kClickFrame) << j;
    // Packets: the click's cues travel in slot j + 4.
    velmora::SpatialPayloadReader reader;
    int found = -1;
    for (size_t k = 0; k < run.payloads.size(); ++k) {
        velmora::SpatialPayload p;
        ASSERT_EQ(reader.read(run.payloads[k].data(), int32_t(run.payloads[k].size()), p), velmora::PayloadStatus::kOk);
        for (int s = 0; s < 2; ++s)
            if (p.fine[s][1][10] == 16) {
                EXPECT_EQ(found, -1) << "the click appears in more than one slot";
                found = int(2 * k) + s;
                // Only C is active in that frame: the other channels are 40 dB below it everywhere.
                for (int c = 0; c < 6; ++c) EXPECT_EQ(p.active[s][c], c == 2 ? 1 : 0) << c;
            }
    }
    EXPECT_EQ(found, granule);
}

// Cue statistics: levels count only where their channel is active, frames without side
// information count nowhere, and the LFE pair has one band.
#include <gtest/gtest.h>

#include "cue_survey.h"

namespace {

using namespace velmora;

CueFrame frame(int rFine, bool rActive, int icc) {
    CueFrame f;
    f.valid = true;
    std::fill(&f.active[0], &f.active[0] + kCueChannels, uint8_t(1));
    f.active[1] = rActive;
    for (auto& pair : f.fine) std::fill(pair, pair + kCueBands, uint8_t(kFineCentre));
    std::fill(f.fine[0], f.fine[0] + kCueBands, uint8_t(rFine));
    std::fill(f.icc, f.icc + kCueBands, uint8_t(icc));
    return f;
}

TEST(CueStatistics, CountsActiveFramesOnly) {
    std::vector<CueFrame> cues = {frame(10, true, 7), frame(6, true, 0), frame(0, false, 7), CueFrame{}};
    cues[0].refined = true;
    // A frame without side information carries nothing, whatever its fields say.
    cues[3].fine[0][0] = 16;
    const CueStatistics s = cueStatistics(cues);
    EXPECT_EQ(s.frames, 3);
    EXPECT_NEAR(s.refinedShare, 1.0 / 3, 1e-12);
    EXPECT_NEAR(s.activity[0], 1.0, 1e-12);
    EXPECT_NEAR(s.activity[1], 2.0 / 3, 1e-12);
    // R: +6 dB and -6 dB while active; the inactive frame's -24 dB does not count.
    EXPECT_EQ(s.level[0][5].count, 2);
    EXPECT_NEAR(s.level[0][5].mean, 0.0, 1e-12);
    EXPECT_NEAR(s.level[0][5].spread, 6.0, 1e-12);
    EXPECT_NEAR(s.level[1][19].mean, 0.0, 1e-12);
    EXPECT_EQ(s.level[kCueLfePair][0].count, 3);
    EXPECT_EQ(s.level[kCueLfePair][1].count, 0);
    EXPECT_NEAR(s.coherence[0], 2.0 / 3, 1e-12);
    EXPECT_EQ(cueStatistics({}).frames, 0);
}

}  // namespace

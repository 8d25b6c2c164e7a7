/*
 * Tests velmora's band smoothing and taper window: spreading band gains over the 513 bins of a
 * 1024-point spectrum, where one band's window sits, and the overlap-add property of the squared
 * taper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "band_smoothing.h"
#include "taper_window.h"

TEST(BandSmoothingTest, WeightsAddUpToOneAtEveryBinAndFollowTheGains) {
    for (int rate : {44100, 48000}) {
        for (bool cue : {false, true}) {
            velmora::ErbPartition p;
            // 2-ERB bands from 200 Hz, one bin wide at least (the cue bands), or the equalisation bands.
            ASSERT_TRUE(cue ? velmora::makeErbPartition(rate, 2.0, velmora::erbRate(200.0), 1, p)
                            : velmora::makeEqualisationBands(rate, p));
            velmora::BandSmoothing s;
            ASSERT_TRUE(s.build(p));
            // All-ones gains must give 1 in every bin, so the overlapping band windows' weights
            // add up to one everywhere.
            std::vector<float> ones(size_t(p.count), 1.0f), bins(513);
            s.spread(ones.data(), bins.data());
            for (int k = 0; k < 513; ++k) ASSERT_NEAR(bins[size_t(k)], 1.0f, 1e-5) << rate << " bin " << k;
            // A gain in one band only peaks inside that band and stays within [0, 1].
            int band = p.count / 2;
            std::vector<float> one(size_t(p.count), 0.0f);
            one[size_t(band)] = 1.0f;
            s.spread(one.data(), bins.data());
            int best = 0;
            for (int k = 0; k < 513; ++k) {
                ASSERT_GE(bins[size_t(k)], 0.0f);
                if (bins[size_t(k)] > bins[size_t(best)]) best = k;
            }
            // The peak must fall inside the band, from first(band) up to but not including
            // edges[band].
            EXPECT_GE(best, p.first(band));
            EXPECT_LT(best, p.edges[band]);
            EXPECT_GT(bins[size_t(best)], 0.5f);
            EXPECT_LE(bins[size_t(best)], 1.0f + 1e-6f);
        }
    }
}

TEST(BandSmoothingTest, OddWidthWindowIsSymmetricAboutItsMiddleBin) {
    velmora::ErbPartition p;
    p.count = 3;
    p.edges[0] = 200;
    p.edges[1] = 207;  // width 7: window of 15 bins
    p.edges[2] = 513;
    velmora::BandSmoothing s;
    ASSERT_TRUE(s.build(p));
    ASSERT_EQ(s.windowLength(1), 15);
    // A start of 196 puts the 15 bins at 196 to 210, centred on bin 203, the middle of band 1's
    // bins 200 to 206.
    EXPECT_EQ(s.windowStart(1), 200 - 4);
}

TEST(TaperWindowTest, SquaredWindowOverlapAddsToOne) {
    float w[1024];
    velmora::makeTaperWindow(w);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[500], 1.0f);
    // At a hop of 576 the squares of w[n] and w[n + 576] must add to 1. For n ≥ 448, n + 576 is
    // past the 1024-point window, so w[n]² alone must be 1, as w[500] shows.
    for (int n = 0; n < 576; ++n) {
        double sum = double(w[n]) * w[n];
        if (n < 448) sum += double(w[n + 576]) * w[n + 576];
        ASSERT_NEAR(sum, 1.0, 1e-6) << n;
    }
}

/*
 * Tests ERB partitions: the widths, last edge and count of the equalisation bands, and refusal of
 * impossible or invalid arguments.
 */
#include <gtest/gtest.h>

#include "erb_partition.h"

using velmora::ErbPartition;

TEST(ErbPartitionTest, EqualisationBandsAreAtLeastFiveBinsAndNeverShrinkBeforeTheTop) {
    for (int rate : {44100, 48000}) {
        ErbPartition p;
        ASSERT_TRUE(velmora::makeEqualisationBands(rate, p));
        // The last edge is 513, the number of spectrum bins.
        EXPECT_EQ(p.edges[p.count - 1], 513);
        for (int b = 0; b + 1 < p.count; ++b) {
            EXPECT_GE(p.width(b), 5) << rate << " band " << b;
            if (b > 0) {
                EXPECT_GE(p.width(b), p.width(b - 1)) << rate << " band " << b;
            }
        }
    }
    ErbPartition p44;
    ASSERT_TRUE(velmora::makeEqualisationBands(44100, p44));
    EXPECT_EQ(p44.count, 86);
}

TEST(ErbPartitionTest, TooManyBandsOrBadArgumentsFail) {
    ErbPartition p;
    EXPECT_FALSE(velmora::makeErbPartition(44100, 0.05, 0.5, 1, p));  // would need far more than 100 bands
    EXPECT_FALSE(velmora::makeErbPartition(0, 2.0, 5.0, 1, p));
    // A zero band width must be refused.
    EXPECT_FALSE(velmora::makeErbPartition(44100, 0.0, 5.0, 1, p));
}

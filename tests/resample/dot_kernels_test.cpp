/*
 * Checks the selected and the portable kernel sets against a double-precision reference. Each set
 * computes a single product (dot) and a paired product (dot2) of two aligned coefficient arrays
 * with one float signal. The signal is read at offsets 0 to 3 and every length from 0 to kMax.
 */
#include "dot_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aligned_alloc.h"
#include "signals.h"

namespace {

// Both kernel sets against a double-precision sum, for every length around the vector widths
// and every misalignment of the signal.
TEST(DotKernels, MatchDoublePrecisionForAllLengthsAndOffsets) {
    constexpr int32_t kMax = 41;
    auto* h0 = static_cast<float*>(ALIGNED_MALLOC(kMax * sizeof(float)));
    auto* h1 = static_cast<float*>(ALIGNED_MALLOC(kMax * sizeof(float)));
    // Four spare samples let the signal start at offsets 0 to 3 and still hold kMax values from
    // each start.
    std::vector<float> x(kMax + 4);
    vtest::Rng rng(3);
    for (int32_t i = 0; i < kMax; ++i) {
        h0[i] = float(rng.uniform() - 0.5);
        h1[i] = float(rng.uniform() - 0.5);
    }
    for (float& v : x) v = float(rng.uniform() - 0.5);
    for (const DotKernels& k : {selectDotKernels(), portableDotKernels()}) {
        for (int32_t offset = 0; offset < 4; ++offset) {
            for (int32_t n = 0; n <= kMax; ++n) {
                double r0 = 0, r1 = 0;
                for (int32_t i = 0; i < n; ++i) {
                    r0 += double(h0[i]) * x[size_t(offset + i)];
                    r1 += double(h1[i]) * x[size_t(offset + i)];
                }
                EXPECT_NEAR(k.dot(h0, x.data() + offset, n), r0, 1e-5) << n << " " << offset;
                // The outputs start at -1 so that a dot2 which skips writing them fails, since the
                // reference for n = 0 is 0.
                float s0 = -1, s1 = -1;
                k.dot2(h0, h1, x.data() + offset, n, &s0, &s1);
                EXPECT_NEAR(s0, r0, 1e-5) << n << " " << offset;
                EXPECT_NEAR(s1, r1, 1e-5) << n << " " << offset;
            }
        }
    }
    alignedFree(h0);
    alignedFree(h1);
}

}  // namespace

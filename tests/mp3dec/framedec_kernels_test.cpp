// The fast kernels against the textbook procedures of ISO/IEC 11172-3: the DCT-IV inside the
// IMDCT, and the polyphase synthesis (matrixing by a fast DCT, windowing by ring position).
#include <gtest/gtest.h>

#include <cmath>

#include "l3_hybrid.h"
#include "l3_synthesis.h"
#include "l3_tables.h"
#include "signals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each output is checked against the direct sum y[n] = Σ x[k]·cos(π/72·(2n+1)(2k+1)). The
// tolerance scales with the sum of |x|, so the last ten trials, whose inputs are 3000 times
// larger, get a bound 3000 times wider than the first ten.
TEST(KernelTest, Dct4x18MatchesTheDefinition) {
    vtest::Rng rng(3);
    for (int t = 0; t < 20; ++t) {
        float x[18], y[18];
        for (float& v : x) v = float(rng.uniform() * 2 - 1) * (t < 10 ? 1.0f : 3000.0f);
        velmora::l3::dct4x18(x, y);
        double scale = 0;
        for (float v : x) scale += std::fabs(v);
        for (int n = 0; n < 18; ++n) {
            double ref = 0;
            for (int k = 0; k < 18; ++k) ref += x[k] * std::cos(kPi / 72 * (2 * n + 1) * (2 * k + 1));
            EXPECT_NEAR(y[n], ref, 2e-6 * scale) << "n " << n;
        }
    }
}

// ISO/IEC 11172-3 2.4.3.2.2, synthesis subband filter, step by step in double precision.
struct ReferenceSynthesis {
    // The 1024-value FIFO of the standard: each slot shifts it back by 64 and fills the front 64
    // entries with newly matrixed values, so the result depends on the history of earlier slots.
    double v[1024] = {};
    void run(const float* s, double* out) {
        const auto& t = velmora::l3::derivedTables();
        for (int i = 1023; i >= 64; --i) v[i] = v[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * s[k];
            v[i] = sum;
        }
        // From each 128-value block of v, u takes the first 32 and the last 32 entries (offset
        // 96), giving 8 × 64 = 512 values.
        double u[512];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j) {
                u[i * 64 + j] = v[i * 128 + j];
                u[i * 64 + 32 + j] = v[i * 128 + 96 + j];
            }
        // Each output sample sums 16 products spaced 32 apart in u and the window, for example j =
        // 0 uses indices 0, 32, …, 480.
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * t.synthWindow[j + 32 * i];
            out[j] = sum;
        }
    }
};

// Both filters keep their state across all 40 slots, so any error in the ring position or the
// shift would show up after the first slot rather than be hidden by a zeroed history.
TEST(KernelTest, SynthesisMatchesTheStandardProcedure) {
    velmora::l3::SynthesisState state;
    velmora::l3::resetSynthesis(state);
    ReferenceSynthesis ref;
    vtest::Rng rng(9);
    for (int slot = 0; slot < 40; ++slot) {
        float s[32];
        for (float& v : s) v = float(rng.uniform() * 2 - 1) * 0.5f;
        float out[32];
        double expected[32];
        velmora::l3::synthesize(state, s, out, 1);
        ref.run(s, expected);
        for (int j = 0; j < 32; ++j) EXPECT_NEAR(out[j], expected[j], 1e-5) << "slot " << slot << " sample " << j;
    }
}

// Three granules of 18 slots run through one state each, so the batch path must also carry its
// history correctly between calls. The last argument of 2 writes every second float, so 32 samples
// span 64 floats and only the even positions are filled and compared.
TEST(KernelTest, SlotBatchesMatchSingleSlots) {
    velmora::l3::SynthesisState one, batch;
    velmora::l3::resetSynthesis(one);
    velmora::l3::resetSynthesis(batch);
    vtest::Rng rng(4);
    for (int granule = 0; granule < 3; ++granule) {
        float in[18][32];
        for (auto& slot : in)
            for (float& v : slot) v = float(rng.uniform() * 2 - 1);
        float expected[18 * 32 * 2], got[18 * 32 * 2];
        for (int t = 0; t < 18; ++t) velmora::l3::synthesize(one, in[t], expected + t * 64, 2);
        velmora::l3::synthesizeSlots(batch, in, 18, got, 2);
        for (int i = 0; i < 18 * 32; ++i) ASSERT_NEAR(got[2 * i], expected[2 * i], 1e-5) << i;
    }
}

// The table is antisymmetric at its ends ([1] and [511] have opposite signs) and symmetric around
// its middle ([64] equals [448]).
TEST(KernelTest, SynthesisWindowHasTheStandardSymmetry) {
    const auto& t = velmora::l3::derivedTables();
    // ISO/IEC 11172-3 Table B.3 prints nine decimals.
    EXPECT_NEAR(t.synthWindow[256], 1.144989014, 5e-10);
    EXPECT_NEAR(t.synthWindow[1], -0.000015259, 5e-10);
    EXPECT_NEAR(t.synthWindow[511], 0.000015259, 5e-10);
    EXPECT_NEAR(t.synthWindow[64], 0.003250122, 5e-10);
    EXPECT_FLOAT_EQ(t.synthWindow[64], t.synthWindow[448]);
}

}  // namespace

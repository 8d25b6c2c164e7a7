// The analysis filter bank, MDCT and alias reduction against direct evaluations of the formulas of
// ISO/IEC 11172-3, and reconstruction through ideal inverses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filterbank.h"
#include "signals.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

// Checks the polyphase analysis filter bank, the long and short MDCT and the alias-reduction
// butterflies against direct double-precision evaluations, and checks reconstruction by running
// ideal inverses on their output. Test signals come from a seeded generator scaled to ±amplitude.
// The polyphase tests read slots 18..35 of the subband buffer after each 576-sample call. The MDCT
// tests fill all 36 slots themselves and read the 576 lines in two layouts: long, with 18 lines
// per subband, or short, with three blocks of 192 lines, window after window.
std::vector<float> randomSignal(size_t n, uint64_t seed, double amplitude = 10000.0) {
    vtest::Rng rng(seed);
    std::vector<float> x(n);
    for (auto& v : x) v = float((rng.uniform() * 2.0 - 1.0) * amplitude);
    return x;
}

// The standard's analysis (Annex C, Figure C.4) evaluated literally.
struct DirectAnalysis {
    // Analysis history of 512 samples, starting at zero, with the newest sample at X[0].
    double X[512] = {};
    void block(const float* in, double out[32]) {
        // Shifts the history up by one block of 32 so the oldest 32 samples fall off the end.
        for (int i = 511; i >= 32; --i) X[i] = X[i - 32];
        // Stores the new block reversed, so in[31] lands at X[0] and in[0] at X[31].
        for (int i = 31; i >= 0; --i) X[i] = *in++;
        double Y[64] = {};
        // Windowing: Y[i] sums the eight history samples 64 apart, each weighted by the window at
        // the same index.
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 8; ++j) Y[i] += analysisWindow(i + 64 * j) * X[i + 64 * j];
        for (int k = 0; k < 32; ++k) {
            out[k] = 0;
            // Matrixing: for example k = 0 and i = 16 give cos 0 = 1, so Y[16] enters subband 0 at
            // full weight.
            for (int i = 0; i < 64; ++i) out[k] += std::cos((2 * k + 1) * (i - 16) * M_PI / 64) * Y[i];
        }
    }
};

TEST(FilterbankPolyphase, MatchesTheStandardsAnalysisFormula) {
    const auto x = randomSignal(576 * 4, 7);
    PolyphaseState state;
    polyanaReset(state);
    SubbandBuffer sb{};
    DirectAnalysis direct;
    for (int g = 0; g < 4; ++g) {
        // One call takes 576 input samples at stride 1, which is 18 blocks of 32; the results are
        // read from slots 18..35.
        polyanaProcess(state, &x[576 * g], 1, sb);
        for (int t = 0; t < 18; ++t) {
            double ref[32];
            // The reference walks the same samples block by block and keeps its own history across
            // granules, so the two stay in step.
            direct.block(&x[576 * g + 32 * t], ref);
            for (int k = 0; k < 32; ++k) {
                // The encoder's output has odd subbands negated in odd time slots, so the
                // reference is flipped there: t = 1, k = 3 expects -ref[3].
                const double expect = (t & 1) && (k & 1) ? -ref[k] : ref[k];
                // Tolerance is 2e-3 absolute plus 1e-5 relative, leaving room for float arithmetic
                // against the double reference.
                ASSERT_NEAR(sb.sample[k][18 + t], expect, 2e-3 + 1e-5 * std::fabs(expect)) << "g " << g << " t " << t << " k " << k;
            }
        }
    }
}

TEST(FilterbankPolyphase, ReadsInterleavedInputAtItsStride) {
    const auto x = randomSignal(1152, 3);
    std::vector<float> mono(576);
    // The odd-indexed samples are the second channel of each interleaved pair, the same ones that
    // &x[1] at stride 2 reaches.
    for (int i = 0; i < 576; ++i) mono[i] = x[2 * i + 1];
    PolyphaseState a, b;
    polyanaReset(a);
    polyanaReset(b);
    SubbandBuffer sa{}, sbuf{};
    polyanaProcess(a, &x[1], 2, sa);
    polyanaProcess(b, mono.data(), 1, sbuf);
    for (int k = 0; k < 32; ++k)
        for (int t = 18; t < 36; ++t) ASSERT_EQ(sa.sample[k][t], sbuf.sample[k][t]);
}

// Analysis followed by the standard's synthesis (2.4.3.2.2, window D = 32 C) gives the input back, delayed by 481 samples, to within the prototype's design error.
TEST(FilterbankPolyphase, StandardSynthesisReconstructsTheInput) {
    const int granules = 8;
    auto x = randomSignal(576 * granules, 11);
    PolyphaseState state;
    polyanaReset(state);
    SubbandBuffer sb{};
    std::vector<double> y;
    double V[1024] = {};
    for (int g = 0; g < granules; ++g) {
        polyanaProcess(state, &x[576 * g], 1, sb);
        for (int t = 0; t < 18; ++t) {
            double S[32];
            // Undoes the sign flip of odd subbands in odd slots before the standard synthesis sees
            // the samples.
            for (int k = 0; k < 32; ++k) S[k] = ((t & 1) && (k & 1)) ? -sb.sample[k][18 + t] : sb.sample[k][18 + t];
            // The 1024-entry synthesis FIFO shifts by 64 per block, and the 64 matrixed values of
            // the new block fill the front.
            for (int i = 1023; i >= 64; --i) V[i] = V[i - 64];
            for (int i = 0; i < 64; ++i) {
                V[i] = 0;
                for (int k = 0; k < 32; ++k) V[i] += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * S[k];
            }
            double U[512];
            // From each 128-entry stretch of V, U takes the first 32 and the last 32 values.
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 32; ++j) {
                    U[i * 64 + j] = V[i * 128 + j];
                    U[i * 64 + 32 + j] = V[i * 128 + 96 + j];
                }
            for (int j = 0; j < 32; ++j) {
                double s = 0;
                for (int i = 0; i < 16; ++i) {
                    const int n = j + 32 * i;
                    // Each of the 32 outputs sums 16 windowed taps spaced 32 apart in U.
                    const double D = 32.0 * analysisWindow(n);
                    s += U[n] * D;
                }
                y.push_back(s);
            }
        }
    }
    double err = 0, ref = 0;
    // The first 1000 output samples are skipped, so the zero start of both FIFOs does not count. A
    // limit of -60 dB means the error energy is under one millionth of the signal energy.
    for (size_t n = 1000; n < y.size(); ++n) {
        const double d = y[n] - x[n - 481];
        err += d * d;
        ref += double(x[n - 481]) * x[n - 481];
    }
    EXPECT_LT(10 * std::log10(err / ref), -60.0);
}

// Direct MDCT of one subband's 36 values with the window of the block type, scaled 1/9 and 1/3.
void directMdct(const float* z, int type, float* out) {
    const float* w = blockWindow(type);
    // Normal, start and stop blocks take all 36 samples. Short blocks take three 12-sample windows
    // that start at slots 6, 12 and 18.
    if (type != kBlockShort) {
        for (int k = 0; k < 18; ++k) {
            double s = 0;
            for (int n = 0; n < 36; ++n) s += z[n] * w[n] * std::cos(M_PI / 72 * (2 * n + 1 + 18) * (2 * k + 1));
            // Scaling by 1/9 here, and by 1/3 for short windows, lets the plain unnormalised
            // inverse sum in the reconstruction test give the signal back at unit gain.
            out[k] = float(s / 9);
        }
        return;
    }
    for (int win = 0; win < 3; ++win)
        for (int k = 0; k < 6; ++k) {
            double s = 0;
            for (int n = 0; n < 12; ++n)
                s += z[6 + 6 * win + n] * w[n] * std::cos(M_PI / 24 * (2 * n + 1 + 6) * (2 * k + 1));
            // In this reference the lines of the three windows sit one after another, 6 each, at
            // 6·win + k.
            out[6 * win + k] = float(s / 3);
        }
}

TEST(FilterbankMdct, EveryBlockTypeMatchesTheFormula) {
    SubbandBuffer sb;
    const auto r = randomSignal(32 * 36, 5, 3000.0);
    for (int k = 0; k < 32; ++k)
        for (int n = 0; n < 36; ++n) sb.sample[k][n] = r[36 * k + n];
    for (int type = 0; type < 4; ++type) {
        float lines[576];
        // Each line is set to a sentinel first, so any line left unwritten fails the comparison.
        for (float& v : lines) v = 12345.0f;
        if (type == kBlockShort)
            mdctShort(sb, lines);
        else
            mdctLong(sb, lines, type);
        for (int k = 0; k < 32; ++k) {
            float ref[18];
            directMdct(sb.sample[k], type, ref);
            for (int i = 0; i < 18; ++i) {
                const float got = type == kBlockShort ? lines[192 * (i / 6) + 6 * k + i % 6] : lines[18 * k + i];
                ASSERT_NEAR(got, ref[i], 0.05f) << "type " << type << " sb " << k << " line " << i;
            }
        }
    }
}

TEST(FilterbankMdct, ShortBlocksLeaveTheLongPathAlone) {
    SubbandBuffer sb;
    for (auto& row : sb.sample)
        for (float& v : row) v = 1.0f;
    float lines[576];
    for (float& v : lines) v = 7.0f;
    // Asking the long MDCT for a short block must write nothing, so every line keeps its 7.
    mdctLong(sb, lines, kBlockShort);
    for (float v : lines) ASSERT_EQ(v, 7.0f);
}

TEST(FilterbankMdct, ZeroInputGivesZeroLinesForEveryBlockType) {
    SubbandBuffer sb{};
    for (int type = 0; type < 4; ++type) {
        float lines[576];
        // Lines start at 1, so any line the MDCT or the butterflies leave unwritten would fail the
        // zero check.
        for (float& v : lines) v = 1.0f;
        if (type == kBlockShort)
            mdctShort(sb, lines);
        else
            mdctLong(sb, lines, type);
        aliasReduce(lines);
        for (float v : lines) ASSERT_EQ(v, 0.0f);
    }
}

// Princen-Bradley: each legal neighbour pair overlaps with w_a[18 + n]^2 + w_b[n]^2 = 1.
TEST(FilterbankMdct, LegalWindowPairsSatisfyPrincenBradley) {
    auto tail = [](int type, int n) {  // second half of a granule's window, short blocks: last window
        return type == kBlockShort ? blockWindow(2)[6 + (n - 6)] * (n >= 6 && n < 18 ? 1.0f : 0.0f) : blockWindow(type)[18 + n];
    };
    auto head = [](int type, int n) {
        return type == kBlockShort ? (n >= 6 && n < 18 ? blockWindow(2)[n - 6] : 0.0f) : blockWindow(type)[n];
    };
    // Legal transitions by type (0 normal, 1 start, 2 short, 3 stop): normal and stop go to normal
    // or start; start and short go to short or stop.
    const int pairs[][2] = {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 0}, {3, 1}};
    for (auto& p : pairs) {
        for (int n = 0; n < 18; ++n) {
            const float a = tail(p[0], n), b = head(p[1], n);
            if (p[0] == kBlockShort || p[1] == kBlockShort) {
                // Within the short region the short windows overlap each other; outside it the
                // neighbour's flat part and zeros complement each other.
                if (n < 6 || n >= 12) continue;
            }
            // For pairs without a short block all 18 positions are checked. For example, for 0 to
            // 0, w[18 + n]^2 + w[n]^2 must equal 1 within 1e-6.
            ASSERT_NEAR(a * a + b * b, 1.0f, 1e-6f) << p[0] << "->" << p[1] << " n " << n;
        }
    }
}

// Ideal inverse (IMDCT of 2.4.3.4.10.2 with the same windows, overlap-add) of one subband through
// normal, start, short, stop, normal gives the subband signal back, delayed by one granule.
TEST(FilterbankMdct, WindowSequenceReconstructsThroughIdealInverse) {
    // The block types follow the legal order, so each neighbouring window pair satisfies
    // Princen-Bradley.
    const int types[] = {0, 0, 1, 2, 2, 3, 0, 0};
    const int G = 8;
    const auto sig = randomSignal(18 * (G + 1), 9, 1000.0);
    SubbandBuffer sb{};
    std::vector<float> out(18 * (G + 1), 0.0f);
    float overlap[18] = {};
    for (int g = 0; g < G; ++g) {
        for (int n = 0; n < 18; ++n) {
            // Only subband 0 carries signal. Slots 0..17 hold the previous granule's 18 samples
            // (zeros before the first), and slots 18..35 hold the current ones.
            sb.sample[0][n] = g == 0 ? 0.0f : sig[18 * (g - 1) + n];
            sb.sample[0][18 + n] = sig[18 * g + n];
        }
        float lines[576] = {};
        const int type = types[g];
        if (type == kBlockShort) mdctShort(sb, lines); else mdctLong(sb, lines, type);
        float y[36] = {};
        const float* w = blockWindow(type);
        if (type != kBlockShort) {
            for (int n = 0; n < 36; ++n) {
                double s = 0;
                // The inverse is an unnormalised cosine sum; the 1/9 of the forward transform
                // makes the round trip unit-gain once the halves are overlap-added.
                for (int k = 0; k < 18; ++k) s += lines[k] * std::cos(M_PI / 72 * (2 * n + 1 + 18) * (2 * k + 1));
                y[n] = float(s * w[n]);
            }
        } else {
            for (int win = 0; win < 3; ++win)
                for (int n = 0; n < 12; ++n) {
                    double s = 0;
                    for (int k = 0; k < 6; ++k) s += lines[192 * win + k] * std::cos(M_PI / 24 * (2 * n + 1 + 6) * (2 * k + 1));
                    // The three short windows overlap-add within the granule at offsets 6, 12 and
                    // 18, so they accumulate with += rather than assign.
                    y[6 + 6 * win + n] += float(s * w[n]);
                }
        }
        for (int n = 0; n < 18; ++n) {
            // This granule's first half plus the saved second half of the previous granule rebuild
            // samples 18(g-1) to 18(g-1)+17. Granule 0 only seeds the overlap.
            if (g >= 1) out[18 * (g - 1) + n] = overlap[n] + y[n];
            overlap[n] = y[18 + n];
        }
    }
    // The checked range ends at 18(G-1), just past the last sample the loop writes, and skips the
    // first 18.
    for (int n = 18; n < 18 * (G - 1); ++n) ASSERT_NEAR(out[n], sig[n], 0.05f) << "sample " << n;
}

TEST(FilterbankAlias, ButterfliesUseTheStandardsCoefficients) {
    float lines[576] = {};
    lines[17] = 1.0f;  // top line of subband 0
    aliasReduce(lines);
    const double c = -0.6, root = std::sqrt(1 + c * c);
    EXPECT_NEAR(lines[17], 1.0 / root, 1e-6);
    EXPECT_NEAR(lines[18], -(c / root), 1e-6);
    // Lines above 18 must stay zero; lines below 17 are not checked.
    for (int i = 19; i < 576; ++i) ASSERT_EQ(lines[i], 0.0f);
}

}  // namespace

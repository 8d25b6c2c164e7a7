// The format's fixed facts: the cue bands and, through golden payload bytes, the code books and
// the writer's syntax. A change here changes every file already written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cue_bands.h"
#include "cue_types.h"
#include "spatial_payload_writer.h"

using namespace velmora;

namespace {

// Copies only the first `count` edges, so unused slots past the count do not affect the
// comparison.
std::vector<int> edges(const ErbPartition& p) { return {p.edges, p.edges + p.count}; }

// The kinds shape the cues differently; centre, sparse refined and one jump also keep every
// coherence value at 7.
enum class Kind { kCentre, kRamps, kWobble, kSteps, kSparseRefined, kOneJump };

// Two analysis frames of fixed, hand-shaped cues.
CueSet fixedSet(Kind kind, int frame) {
    // Coarse is (fine + 1) / 2 capped at 8, so fine 16 gives 8, fine 9 gives 5 and fine 0 gives 0.
    CueSet s;
    for (int p = 0; p < kCueLevelPairs; ++p)
        for (int b = 0; b < kCueBands; ++b) {
            int fine = kFineCentre;
            switch (kind) {
                case Kind::kCentre: break;
                // The mod 17 ramp covers every fine level from 0 to 16 and shifts by one between
                // the two frames.
                case Kind::kRamps: fine = (b + p + frame) % 17; break;
                // The offset runs from -4 to 4, keeping fine levels in 4 to 12.
                case Kind::kWobble: fine = 8 + ((b * 3 + p * 5 + frame * 7) % 9) - 4; break;
                case Kind::kSteps: fine = (b % 2) ? 0 : 16; break;
                // Every fifth band of the first two pairs is 9 in frame 0 and 7 in frame 1; all
                // others sit at 8.
                case Kind::kSparseRefined: fine = (b % 5 == 0 && p < 2) ? 9 - 2 * frame : 8; break;
                // In pair 1, band 9 is at the top level and band 10 at the bottom, a full-range
                // jump between neighbours.
                case Kind::kOneJump: fine = (b == 9 && p == 1) ? 16 : (b == 10 && p == 1 ? 0 : 8); break;
            }
            s.fine[p][b] = uint8_t(fine);
            s.coarse[p][b] = uint8_t((fine + 1) / 2 > 8 ? 8 : (fine + 1) / 2);
        }
    const bool flat = kind == Kind::kCentre || kind == Kind::kSparseRefined || kind == Kind::kOneJump;
    for (int b = 0; b < kCueBands; ++b) s.icc[b] = uint8_t(flat ? 7 : (b * (int(kind) + 1) + frame) % 8);
    // A channel is active unless c + kind + frame is divisible by 3, so the pattern changes
    // between frames and kinds.
    for (int c = 0; c < kCueChannels; ++c) s.active[c] = uint8_t((c + int(kind) + frame) % 3 != 0);
    return s;
}

std::string hex(const uint8_t* bytes, int32_t n) {
    std::string s;
    char two[3];
    for (int32_t i = 0; i < n; ++i) {
        // A size of 3 leaves room for two hex digits and the terminator.
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        s += two;
    }
    return s;
}

}  // namespace

// Both rates must give kCueBands bands whose last edge is 513.
TEST(FormatPinTest, CueBandEdges) {
    struct Case {
        int rate;
        std::vector<int> edges;
    } cases[] = {
        {44100, {5, 8, 11, 14, 19, 24, 31, 40, 51, 64, 81, 101, 127, 159, 198, 246, 307, 382, 474, 513}},
        {48000, {5, 7, 10, 13, 17, 22, 29, 37, 47, 59, 74, 93, 117, 146, 182, 226, 282, 351, 436, 513}},
    };
    for (const auto& c : cases) {
        ErbPartition p;
        ASSERT_TRUE(makeCueBands(c.rate, p));
        EXPECT_EQ(edges(p), c.edges) << c.rate;
        EXPECT_EQ(p.count, kCueBands);
    }
}

// Written once from the code books as shipped; every Velmora file depends on these bits.
TEST(FormatPinTest, GoldenPayloadBytes) {
    const struct {
        Kind kind;
        int32_t budget;
        const char* bytes;
    } cases[] = {
        {Kind::kCentre, 261, "6036f68080000080000008000008000011400000"},
        {Kind::kRamps, 261,
         "603dadb97fba318c6318efe10842108421fd8824737ce81566ce40aab42328bb344874c059cda2b6d3b44567fe4eef1e88e6f9d0"
         "29f5a318c63bf842128421087f6318824c14e5dc14e5dc14e5dc14e5dc14e5dc"},
        {Kind::kWobble, 261,
         "603b5bfd16f1b90e319571f1c32a993916f1b90e367d0bf95152260ea435e532367d0bf90c632ae3e3865532722de3721c632ae3"
         "e2a2a44c1d486bca646cfa17f2a2a44c1982e6e54bc27702e6e54bc27702e6e500"},
        {Kind::kSteps, 261,
         "6036f6ff8f6335600b4065438f6335600b4065438f6335600b4065438f6335600b406542871ec66ac01680ca871ec66ac01680ca"
         "871ec66ac01680ca871ec66ac01680ca8183283283283283283283283283283280"},
        {Kind::kSparseRefined, 261, "603dad80189a6269ab86ae0189a6269ab86ae00800000800001ffffc500000"},
        {Kind::kSparseRefined, 0, "603dad80189a6268000626989a00008000008000008a000000"},
        {Kind::kOneJump, 261, "603b5b80800000e00c3fbc000100000100000248a00000"},
    };
    // Each case writes two frames of one kind under its budget; sparse refined is pinned both at
    // 261 and at 0, and the budget-0 payload is shorter. The whole returned byte count is compared
    // as lowercase hex.
    for (const auto& c : cases) {
        BitWriter w;
        const int32_t n = writeSpatialPayload(w, fixedSet(c.kind, 0), fixedSet(c.kind, 1), c.budget);
        ASSERT_GT(n, 0);
        EXPECT_EQ(hex(w.data(), n), c.bytes) << "kind " << int(c.kind) << " budget " << c.budget;
    }
}

// Any byte sequence decodes without a crash, an out-of-bounds access (run under ASan) or a
// non-finite sample, and the decoder always reaches the end of its input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framedec_harness.h"
#include "framedec_stream_builder.h"
#include "process.h"
#include "signals.h"

namespace {

using framedec_test::DecodeRun;

void expectSane(const DecodeRun& run, const std::string& what) {
    EXPECT_TRUE(run.finished) << what << ": never reached the end";
    size_t bad = 0;
    for (float v : run.pcm) bad += !std::isfinite(v);
    EXPECT_EQ(bad, 0u) << what << ": non-finite samples";
    for (const auto& c : run.calls) EXPECT_LE(c.ancillary.size(), velmora::FrameDecoder::ancillaryCapacity());
}

// Valid headers of many kinds followed by random side information and main data: every field
// of the side information takes arbitrary values (block types, tables 4 and 14, big_values above
// 288, part2_3_length past the data, scalefactor and intensity codes).
std::vector<uint8_t> randomContentStream(uint64_t seed, int frames) {
    vtest::Rng rng(seed);
    std::vector<uint8_t> out;
    for (int n = 0; n < frames; ++n) {
        framedec_test::StreamParams p;
        p.lsf = (seed & 1) != 0;
        p.rateIndex = int(seed >> 1) % 3;
        p.mono = (seed % 5) == 0;
        p.bitrateIndex = 1 + int(rng.next() % 14);
        const int size = framedec_test::frameBytes(p);
        uint32_t h = framedec_test::headerWord(p);
        if (!p.mono) h |= (rng.next() & 1u ? 1u : 0u) << 6 | (rng.next() & 3u) << 4;  // joint stereo, any extension
        const size_t start = out.size();
        out.push_back(uint8_t(h >> 24));
        out.push_back(uint8_t(h >> 16));
        out.push_back(uint8_t(h >> 8));
        out.push_back(uint8_t(h));
        for (int i = 4; i < size; ++i) out.push_back(uint8_t(rng.next()));
        // Half the frames reach back into the reservoir only a little, so their data decodes.
        if (rng.next() & 1u) {
            out[start + 4] = 0;
            out[start + 5] &= 0x3F;
        }
    }
    return out;
}

TEST(RobustnessTest, RandomSideInformationAndMainData) {
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const auto stream = randomContentStream(seed, 40);
        expectSane(framedec_test::decodeStream(stream, {}, 1 + size_t(seed * 97 % 3000)), "seed " + std::to_string(seed));
    }
}

TEST(RobustnessTest, RandomBytes) {
    vtest::Rng rng(7);
    for (int t = 0; t < 8; ++t) {
        std::vector<uint8_t> bytes(20000);
        for (auto& b : bytes) b = uint8_t(rng.next() % 4 == 0 ? 0xFF : rng.next());
        expectSane(framedec_test::decodeStream(bytes, {}, 333), "random bytes");
    }
}

// Damaged copies of a real stream: flipped bytes and cuts at arbitrary places.
void damageAndDecode(const std::vector<uint8_t>& original, uint64_t seed, const std::string& what) {
    vtest::Rng rng(seed);
    for (int t = 0; t < 6; ++t) {
        std::vector<uint8_t> bytes = original;
        const size_t flips = 1 + bytes.size() / 300;
        for (size_t i = 0; i < flips; ++i) bytes[rng.next() % bytes.size()] ^= uint8_t(1u << (rng.next() % 8));
        if (t % 2) bytes.resize(rng.next() % bytes.size());
        velmora::FrameDecoderOptions options;
        options.rateReduction = t % 3;
        options.monoOutput = t % 2;
        expectSane(framedec_test::decodeStream(bytes, options, 1 + rng.next() % 5000), what);
    }
}

TEST(RobustnessTest, DamagedConformanceStreams) {
    VTEST_REQUIRE_SHARED();
    for (const char* name : {"l3-si_block", "l3-hecommon", "M2L3_noise"}) {
        auto bytes = vtest::readFile(vtest::sharedDir() + "/conformance/" + name + ".bit");
        if (bytes.empty()) continue;
        if (bytes.size() > 60000) bytes.resize(60000);
        damageAndDecode(bytes, 11, name);
    }
}

TEST(RobustnessTest, DamagedHandMadeStreams) {
    std::vector<framedec_test::TestFrame> frames(30);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].mainDataBegin = int(i * 53 % 300);
        frames[i].part23Length = int(i * 211 % 1500);
    }
    damageAndDecode(framedec_test::buildStream(framedec_test::StreamParams{}, frames), 5, "hand-made");
}

}  // namespace

namespace {

// Side information that cannot be right empties its granule; the other channel and granule of
// the frame still decode.
TEST(RobustnessTest, ImpossibleGranuleDecodesAsSilence) {
    struct Case {
        const char* what;
        int bigValues;
        int switchedBlockType;
    } cases[] = {{"big_values above 288", 300, -1}, {"window switching with block type 0", 0, 0}};
    for (const Case& c : cases) {
        framedec_test::TestFrame f;
        f.part23Length = 600;
        f.globalGain = 200;
        f.bigValues = c.bigValues;
        f.switchedBlockType = c.switchedBlockType;
        const auto run = framedec_test::decodeStream(framedec_test::buildStream(framedec_test::StreamParams{}, {f}));
        ASSERT_EQ(run.frames(), 1u) << c.what;
        EXPECT_EQ(run.calls.front().status, 0u) << c.what;
        double left0 = 0, right0 = 0, left1 = 0;
        for (size_t i = 0; i < 576; ++i) {
            left0 += std::fabs(run.pcm[2 * i]);
            right0 += std::fabs(run.pcm[2 * i + 1]);
            left1 += std::fabs(run.pcm[2 * (576 + i)]);
        }
        EXPECT_EQ(left0, 0.0) << c.what;
        EXPECT_GT(right0, 0.0) << c.what;
        EXPECT_GT(left1, 0.0) << c.what;
    }
}

}  // namespace

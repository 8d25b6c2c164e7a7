// Every public Layer III conformance stream decodes to its reference output with full accuracy
// (ISO/IEC 11172-4 for 16-bit output: each sample within 1, RMS of the difference below 0.289).
#include <gtest/gtest.h>

#include <string>

#include "framedec_harness.h"
#include "process.h"

namespace {

struct Stream {
    const char* name;
    int channels;
    int sampleRate;
};

void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

class ConformanceTest : public ::testing::TestWithParam<Stream> {};

TEST_P(ConformanceTest, DecodesToTheReferenceWithFullAccuracy) {
    VTEST_REQUIRE_SHARED();
    const Stream s = GetParam();
    const std::string base = vtest::sharedDir() + "/conformance/" + s.name;
    const std::vector<uint8_t> bits = vtest::readFile(base + ".bit");
    const std::vector<uint8_t> refBytes = vtest::readFile(base + ".pcm");
    if (bits.empty() || refBytes.empty()) GTEST_SKIP() << base << " is not there";
    std::vector<int16_t> ref(refBytes.size() / 2);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = int16_t(refBytes[2 * i] | (refBytes[2 * i + 1] << 8));

    const framedec_test::DecodeRun run = framedec_test::decodeStream(bits);
    ASSERT_TRUE(run.finished);
    for (const auto& c : run.calls) {
        // Only the search warnings of the start and the end may appear, never a frame failure.
        EXPECT_TRUE(c.status == 0 || c.status == 0x81010001u || c.status == 0x81010003u || c.status == 0x81010004u)
            << std::hex << c.status;
        if (c.producedBytes) {
            EXPECT_EQ(c.info.sampleRate, s.sampleRate);
        }
    }
    EXPECT_EQ(run.channels, s.channels);
    const std::vector<int16_t> ours = framedec_test::toPcm16(run.pcm);
    // The reference may omit the final granule, never more.
    ASSERT_GE(ours.size(), ref.size());
    EXPECT_LE(ours.size() - ref.size(), size_t(1152 * s.channels));
    const auto d = framedec_test::comparePcm16(ours, ref);
    EXPECT_EQ(d.compared, ref.size());
    EXPECT_LE(d.maxAbs, 1) << "first sample off by more than 1: " << d.firstOverOne;
    EXPECT_LT(d.rms, 0.289);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceTest,
                         ::testing::Values(Stream{"l3-compl", 1, 48000}, Stream{"l3-si", 1, 44100},
                                           Stream{"l3-si_block", 1, 44100}, Stream{"l3-si_huff", 1, 44100},
                                           Stream{"l3-he_44khz", 1, 44100}, Stream{"l3-hecommon", 2, 44100},
                                           Stream{"M2L3_compl24", 1, 24000}, Stream{"M2L3_noise", 2, 22050}),
                         [](const ::testing::TestParamInfo<Stream>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace

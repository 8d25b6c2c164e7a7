// Set-up of the converter: which requests are accepted, and the code and message of each refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "error_handler.h"
#include "resample.h"
#include "resample_harness.h"
#include "signals.h"

namespace {

// A quiet NaN placed in the width field of a filter request, which resampleOpen must refuse.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One table row: the arguments for resampleOpen, the code it must return, and the first message in
// the error chain. The instantiation uses `name` as the test suffix, so every name must be unique
// and made only of letters and digits.
struct OpenCase {
    const char* name;
    int32_t inRate, outRate, channels, estimate, outputBlock, method, subMethod;
    ResamplerFilterRequest filter;  // attenuation < 0 in this table: pass none
    int expectedCode;
    const char* message;  // "" for success
};

// Also used with other rates, for example 192000 to 44100 in LongDownwardFilterUsesFewerPhases and
// in most of the refusal rows.
constexpr ResamplerFilterRequest kEngine48{75.0f, 22050.0f, 2205.0f, 1.0f, 0.0f};  // 44100 -> 48000, 2 ch
// A negative attenuation makes the test pass a null filter pointer. ZeroFieldsMeanDefaults differs
// from this: it passes a real record whose fields are all zero.
constexpr ResamplerFilterRequest kNoFilter{-1.0f, 0, 0, 0, 0};

// Rows that succeed come first, with code 0 and an empty message; refusals follow, with code 1 and
// their exact message. The block sizes are in samples: 2304 is 1152 frames of 2 channels, and 2116
// is 1058 frames, about 1152 x 44100 / 48000 = 1058.4. UpBy256 succeeds and UpBy257 is refused,
// which marks the largest upward ratio. In InputBlockTooLarge, 1700000 output samples at 48000 to
// 4800 would take 17000000 input samples.
const OpenCase kCases[] = {
    {"Up44100To48000", 44100, 48000, 2, 2116, 2304, 16, 9, kEngine48, 0, ""},
    {"SubMethod91", 44100, 48000, 2, 2116, 2304, 16, 91, kEngine48, 0, ""},
    {"Method1Kernel7", 44100, 48000, 2, 2116, 2304, 1, 9, kEngine48, 0, ""},
    {"HalvingMethod11", 96000, 48000, 2, 4608, 2304, 11, 9, {75.0f, 24000.0f, 2400.0f, 1.0f, 0.0f}, 0, ""},
    {"Kernel6SkipsVariant1", 8000, 48000, 1, 192, 1152, 16, 9, {75.0f, 4000.0f, 400.0f, 1.0f, 0.0f}, 0, ""},
    {"DefaultsWithoutFilterRecord", 48000, 44100, 2, 2508, 2304, 16, 9, kNoFilter, 0, ""},
    {"ZeroFieldsMeanDefaults", 48000, 44100, 2, 2508, 2304, 16, 9, {0, 0, 0, 0, 0}, 0, ""},
    {"EqualRatesWithLowpass", 44100, 44100, 2, 2304, 2304, 16, 9, {75.0f, 16000.0f, 1600.0f, 1.0f, 0.0f}, 0, ""},
    {"PassThrough", 44100, 44100, 6, 6912, 6912, 0, 9, kNoFilter, 0, ""},
    {"UpBy256IsTheLimit", 1000, 256000, 1, 4, 1152, 16, 9, kNoFilter, 0, ""},
    {"LongDownwardFilterUsesFewerPhases", 192000, 44100, 2, 10030, 2304, 16, 9, kEngine48, 0, ""},
    {"ReservedFirst", 44100, 48000, 2, 2116, 2304, 1000, 0, kNoFilter, 0, ""},
    {"ReservedLast", 44100, 48000, 2, 2116, 2304, 1013, 0, kNoFilter, 0, ""},

    {"ZeroInputRate", 0, 48000, 2, 2116, 2304, 16, 9, kEngine48, 1, "Invalid input frequencies !"},
    {"NegativeOutputRate", 44100, -48000, 2, 2116, 2304, 16, 9, kEngine48, 1, "Invalid input frequencies !"},
    {"PassThroughZeroRates", 0, 0, 2, 2304, 2304, 0, 9, kNoFilter, 1, "Invalid input frequencies !"},
    {"UpBy257", 1000, 257000, 1, 4, 1152, 16, 9, kNoFilter, 1, "sampling rate conversion ratio too large !"},
    {"NarrowTransitionUp", 44100, 48000, 2, 2116, 2304, 16, 9, {75.0f, 20000.0f, 5.0f, 1.0f, 0.0f}, 1,
     "Filter length too large !"},
    {"NarrowTransitionDown", 48000, 44100, 2, 2508, 2304, 16, 9, {75.0f, 20000.0f, 1.0f, 1.0f, 0.0f}, 1,
     "Filter length too large !"},
    {"InputBlockNotWholeFrames", 44100, 48000, 2, 2115, 2304, 16, 9, kEngine48, 1, "input block size inconsistent"},
    {"NegativeInputBlock", 44100, 48000, 2, -2, 2304, 16, 9, kEngine48, 1, "input block size inconsistent"},
    {"OutputBlockNotWholeFrames", 44100, 48000, 2, 2116, 2303, 16, 9, kEngine48, 1, "output block size inconsistent"},
    {"InputBlockTooLarge", 48000, 4800, 1, 0, 1700000, 16, 9, kNoFilter, 1, "input block size inconsistent"},
    {"EmptyOutputBlock", 44100, 48000, 2, 2116, 0, 16, 9, kEngine48, 1, "output block size inconsistent"},
    {"Method5", 44100, 48000, 2, 2116, 2304, 5, 9, kEngine48, 1, "Unknown mode !"},
    {"Method18", 44100, 48000, 2, 2116, 2304, 18, 9, kEngine48, 1, "Unknown mode !"},
    {"Method1014", 44100, 48000, 2, 2116, 2304, 1014, 9, kEngine48, 1, "Unknown mode !"},
    {"NegativeMethod", 44100, 48000, 2, 2116, 2304, -1, 9, kEngine48, 1, "Unknown mode !"},
    {"SubMethod0", 44100, 48000, 2, 2116, 2304, 16, 0, kEngine48, 1, "Unknown mode !"},
    {"SubMethod92", 44100, 48000, 2, 2116, 2304, 16, 92, kEngine48, 1, "Unknown mode !"},
    {"FlexibleFilterNotBuilt", 44100, 48000, 2, 2116, 2304, 2, 9, kEngine48, 1, "method 2 is not available !"},
    {"AuxiliaryNotBuilt", 44100, 48000, 2, 2116, 2304, 4, 9, kEngine48, 1, "method 4 is not available !"},
    {"TwoStageNotBuilt", 44100, 48000, 2, 2116, 2304, 16, 80, kEngine48, 1, "sub-method 80 is not available, use 9 !"},
    {"FixedInputNotBuilt", 44100, 48000, 2, 2116, 2304, 16, 8, kEngine48, 1, "sub-method 8 is not available, use 9 !"},
    {"Kernel1OnlyForSmallRatios", 44100, 48000, 2, 2116, 2304, 11, 9, kEngine48, 1,
     "kernel 1 cannot convert 44100 Hz to 48000 Hz !"},
    {"Kernel0HasNoVariant", 96000, 48000, 2, 4608, 2304, 10, 9, kEngine48, 1,
     "kernel 0 cannot convert 96000 Hz to 48000 Hz !"},
    {"PassThroughNeedsEqualRates", 44100, 48000, 2, 2116, 2304, 0, 9, kNoFilter, 1, "pass-through needs equal rates !"},
    {"NoChannels", 44100, 48000, 0, 0, 2304, 16, 9, kEngine48, 1, "Invalid number of channels !"},
    {"NegativeCutoff", 44100, 48000, 2, 2116, 2304, 16, 9, {75.0f, -1.0f, 0, 1.0f, 0}, 1,
     "Invalid filter request !"},
    {"NaNWidth", 44100, 48000, 2, 2116, 2304, 16, 9, {75.0f, 20000.0f, kNaN, 1.0f, 0}, 1,
     "Invalid filter request !"},
    {"WidthBeyondBand", 44100, 48000, 2, 2116, 2304, 16, 9, {75.0f, 1000.0f, 30000.0f, 1.0f, 0}, 1,
     "Invalid filter request !"},
};

class ResampleOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ResampleOpen, GivesCodeAndMessage) {
    const OpenCase& c = GetParam();
    // The handle starts as a non-null pointer to itself. Leaving it untouched therefore fails both
    // the null check after a refusal and any later use after success.
    Resampler* r = reinterpret_cast<Resampler*>(&r);  // must be overwritten
    ErrorRecord* error = nullptr;
    const int code = resampleOpen(&r, c.inRate, c.outRate, c.channels, c.estimate, c.outputBlock, c.method,
                                  c.subMethod, c.filter.attenuation < 0 ? nullptr : &c.filter, &error);
    EXPECT_EQ(code, c.expectedCode);
    // Success rows expect "", so firstMessage must return an empty string for a null chain.
    EXPECT_EQ(rtest::firstMessage(error), std::string(c.message));
    if (c.expectedCode == 0) {
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(error, nullptr);
    } else {
        EXPECT_EQ(r, nullptr);
        ASSERT_NE(error, nullptr);
        // The failure site, then the callers that passed it on, each with a bare file name.
        for (const ErrorRecord* e = error; e; e = e->next) {
            ASSERT_NE(e->file, nullptr);
            EXPECT_EQ(std::string(e->file).find('/'), std::string::npos);
            EXPECT_NE(std::string(e->file).find(".cpp"), std::string::npos);
            EXPECT_GT(e->line, 0);
            // Only the head record names the failure; every record after it is context and must
            // have a null message.
            if (e != error) {
                EXPECT_EQ(e->message, nullptr);
            }
        }
    }
    // Both calls run on every path: after a refusal r is null, and after success error is null, so
    // each call must accept a null argument.
    resampleClose(r);
    errorFree(error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResampleOpen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A ratio of 257 is refused inside polyphase.cpp; resample.cpp adds one record for itself, and the
// chain ends there, exactly two records long.
TEST(ResampleOpenChain, FilterFailureCarriesTheOpenerAsContext) {
    Resampler* r = nullptr;
    ErrorRecord* error = nullptr;
    ASSERT_EQ(resampleOpen(&r, 1000, 257000, 1, 4, 1152, 16, 9, nullptr, &error), 1);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->file, "polyphase.cpp");
    ASSERT_NE(error->next, nullptr);
    EXPECT_STREQ(error->next->file, "resample.cpp");
    EXPECT_EQ(error->next->next, nullptr);
    errorFree(error);
}

// A null handle slot gives RESAMPLE_ERR_HANDLE and still fills the error slot. A null error slot
// still returns the refusal code. Closing a null handle is allowed, and asking a null handle for
// its delay returns 0.
TEST(ResampleOpenChain, NoHandleAndNoErrorSlotAreSafe) {
    ErrorRecord* error = nullptr;
    EXPECT_EQ(resampleOpen(nullptr, 44100, 48000, 2, 2116, 2304, 16, 9, nullptr, &error), RESAMPLE_ERR_HANDLE);
    EXPECT_NE(error, nullptr);
    errorFree(error);
    Resampler* r = nullptr;
    EXPECT_EQ(resampleOpen(&r, 0, 48000, 2, 2116, 2304, 16, 9, nullptr, nullptr), RESAMPLE_ERR_PARAMS);
    resampleClose(nullptr);
    EXPECT_EQ(resampleDelay(nullptr), 0);
}

// Method 1005 lies between ReservedFirst (1000) and ReservedLast (1013). Opening with it succeeds,
// but every later call reports that nothing is set up.
TEST(ResampleReserved, AcceptedButConvertsNothing) {
    Resampler* r = nullptr;
    ASSERT_EQ(resampleOpen(&r, 44100, 48000, 2, 2116, 2304, 1005, 0, nullptr, nullptr), 0);
    // The buffer pointer and both counts start with values other than the expected results, so the
    // checks prove that resampleBuffers writes null and zeros.
    float* buffer = reinterpret_cast<float*>(&r);
    int32_t in = -1, out = -1;
    resampleBuffers(r, &buffer, &in, &out);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
    float* output = nullptr;
    int32_t count = -1;
    ErrorRecord* error = nullptr;
    // Processing is refused with a message that names the mode, and the output count is reset to
    // 0.
    EXPECT_EQ(resampleProcess(r, nullptr, 0, &output, &count, &error), 1);
    EXPECT_EQ(rtest::firstMessage(error), "mode 1005 sets up no conversion !");
    EXPECT_EQ(count, 0);
    errorFree(error);
    EXPECT_EQ(resampleDelay(r), 0);
    resampleClose(r);
}

}  // namespace

namespace {

// Arbitrary requests, including absurd ones: each is either refused with a chain or converts
// blocks of the size it reports, with finite output for finite input.
TEST(ResampleRobustness, ArbitraryRequestsNeverMisbehave) {
    vtest::Rng rng(11);
    // The rates run from 1 up to 2147483647, so the ratio arithmetic is tested at both extremes.
    const int32_t rates[] = {1, 2, 7, 8000, 11025, 22050, 32000, 37800, 44056, 44100, 48000, 88200, 96000, 192000,
                             384000, 1000000, 2147483647};
    // Method codes that some kCases rows accept (0, 1, 11, 16) are mixed with ones the table
    // refuses (2, 5-style unknowns such as -5) and with the reserved 1003.
    const int32_t methods[] = {0, 1, 11, 12, 13, 14, 15, 16, 17, 2, 1003, 9, -5};
    // `table` binds by reference to an array, so sizeof gives the size of the whole array and the
    // division gives its element count.
    auto pick = [&](auto const& table) { return table[rng.next() % (sizeof table / sizeof table[0])]; };
    int opened = 0;
    for (int i = 0; i < 300; ++i) {
        // One draw in four is a raw value in [0, 400000), which can be 0, and an open with a zero
        // rate must be refused.
        const int32_t inRate = rng.next() % 4 == 0 ? int32_t(rng.next() % 400000) : pick(rates);
        const int32_t outRate = rng.next() % 4 == 0 ? int32_t(rng.next() % 400000) : pick(rates);
        const int32_t channels = int32_t(rng.next() % 7);
        // The block is channels x 1..1200 samples, and in one draw of eight 1 is added so it is no
        // longer whole frames: for 3 channels and a draw of 499, 1500 becomes 1501. With 0
        // channels the block is 0 or 1.
        const int32_t outputBlock = channels * int32_t(1 + rng.next() % 1200) + (rng.next() % 8 == 0 ? 1 : 0);
        const int32_t method = pick(methods);
        // The fields are attenuation in [0, 120), cutoff in [0, 30000), width in [0, 3000) and a
        // fourth value in [-0.5, 1.5), so many requests fall outside the band.
        const ResamplerFilterRequest filterRequest{float(rng.uniform() * 120), float(rng.uniform() * 30000),
                                 float(rng.uniform() * 3000), float(rng.uniform() * 2 - 0.5), 0.0f};
        Resampler* r = nullptr;
        ErrorRecord* error = nullptr;
        // The estimate of channels x 100 is seldom the real need; the loop below feeds blocks of
        // the size resampleBuffers reports instead.
        const int code = resampleOpen(&r, inRate, outRate, channels, channels * 100, outputBlock, method, 9,
                                      rng.next() % 2 ? &filterRequest : nullptr, &error);
        if (code != 0) {
            EXPECT_EQ(r, nullptr);
            EXPECT_NE(error, nullptr);
            EXPECT_FALSE(rtest::firstMessage(error).empty());
            errorFree(error);
            continue;
        }
        ++opened;
        for (int block = 0; block < 2; ++block) {
            float* buffer = nullptr;
            int32_t need = 0, outCount = 0;
            resampleBuffers(r, &buffer, &need, &outCount);
            // Reserved methods report a null buffer, as ResampleReserved shows, so there is
            // nothing to convert.
            if (!buffer) break;  // a reserved method
            for (int32_t k = 0; k < need; ++k) buffer[k] = float(rng.uniform() * 2 - 1);
            float* output = nullptr;
            // The size that resampleBuffers reported must always be accepted, and each block must
            // yield exactly outputBlock samples, none of them infinite or NaN.
            ASSERT_EQ(resampleProcess(r, buffer, need, &output, &outCount, &error), 0)
                << inRate << " -> " << outRate << ": " << rtest::firstMessage(error);
            ASSERT_EQ(outCount, outputBlock);
            for (int32_t k = 0; k < outCount; ++k) ASSERT_TRUE(std::isfinite(output[k])) << k;
        }
        resampleClose(r);
    }
    // At least 30 of the 300 requests must open, so the test exercises real conversions and not
    // only refusals.
    EXPECT_GT(opened, 30);
}

}  // namespace

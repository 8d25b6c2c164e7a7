#include <gtest/gtest.h>

#include <string>

#include "error_handler.h"
#include "failing_allocator.h"
#include "resample.h"

namespace {

struct Request {
    int32_t inRate, outRate, method;
};

class ResampleOom : public ::testing::TestWithParam<Request> {};

// Let each allocation of the set-up fail in turn: the open must fail with code 2 or 3 and a chain
// saying "out of memory !", and leave nothing behind.
TEST_P(ResampleOom, EveryAllocationFailureIsReportedAndLeaksNothing) {
    const auto [inRate, outRate, method] = GetParam();
    const ResamplerFilterRequest filterRequest{75.0f, 20000.0f, 2000.0f, 1.0f, 0.0f};
    int failures = 0;
    for (int32_t k = 0; k < 64; ++k) {
        failalloc::failRequest(k);
        Resampler* r = nullptr;
        ErrorRecord* error = nullptr;
        const int code = resampleOpen(&r, inRate, outRate, 2, 2304, 2304, method, 9, &filterRequest, &error);
        const int32_t requests = failalloc::requests();
        failalloc::failRequest(-1);
        if (code == 0) {
            EXPECT_EQ(error, nullptr);
            resampleClose(r);
            EXPECT_EQ(failalloc::liveBlocks(), 0);
            if (k >= requests) break;  // every request of a full set-up has been failed once
            ADD_FAILURE() << "request " << k << " failed unnoticed";
            continue;
        }
        ++failures;
        EXPECT_TRUE(code == RESAMPLE_ERR_HANDLE || code == RESAMPLE_ERR_BUFFERS) << code;
        EXPECT_EQ(r, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), "out of memory !");
        errorFree(error);
        EXPECT_EQ(failalloc::liveBlocks(), 0) << "request " << k;
    }
    EXPECT_GE(failures, 2);
}

INSTANTIATE_TEST_SUITE_P(Methods, ResampleOom,
                         ::testing::Values(Request{44100, 48000, 16}, Request{44100, 44100, 0},
                                           Request{96000, 48000, 11}));

}  // namespace

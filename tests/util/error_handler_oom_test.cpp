/*
 * Runs errorNew and errorAddContext over the failing allocator, failing one chosen allocation per
 * test, and checks what the handler gives back: a shared fallback record when the record itself or
 * its message copy cannot be had, a record without a file name when only that copy fails, and an
 * unchanged chain when a context record cannot be had. failRequest counts from its call, so it is
 * set right before the call under test. TearDown checks that no block is left behind on any of
 * these paths.
 */
#include <gtest/gtest.h>

#include "error_handler.h"
#include "failing_allocator.h"

namespace {

// The fields every fallback record must carry; it never links to another record.
void expectFallback(const ErrorRecord* e) {
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->file, "errorhnd");
    EXPECT_EQ(e->line, 0);
    EXPECT_STREQ(e->context, "error()");
    EXPECT_STREQ(e->message, "errorhnd: the error handler has run out of memory");
    EXPECT_EQ(e->next, nullptr);
}

class ErrorHandlerOom : public ::testing::Test {
protected:
    // Stops any further failures first, so the leak check is not disturbed; the fallback record is
    // not an allocated block, so tests that return it still end with zero live blocks.
    void TearDown() override {
        failalloc::failRequest(-1);
        EXPECT_EQ(failalloc::liveBlocks(), 0) << "leaked blocks";
    }
};

TEST_F(ErrorHandlerOom, NoRecordGivesFallback) {
    // Index 0 fails the first request, the record itself.
    failalloc::failRequest(0);
    ErrorRecord* e = errorNew("a\\b.c", 5, nullptr, "out of memory !");
    expectFallback(e);
    errorFree(e);  // never releases the fallback
    // The fallback is still intact after errorFree.
    expectFallback(e);
}

TEST_F(ErrorHandlerOom, NoMessageCopyReleasesRecordAndGivesFallback) {
    // record, file name copy, message copy: the third request fails
    failalloc::failRequest(2);
    // The record and the file name copy were already obtained and must be released, or TearDown
    // sees live blocks.
    ErrorRecord* e = errorNew("a\\b.c", 5, nullptr, "out of memory !");
    expectFallback(e);
}

TEST_F(ErrorHandlerOom, NoFileCopyKeepsMessage) {
    // Index 1 fails only the file name copy; the record keeps its line and message, with a null
    // file.
    failalloc::failRequest(1);
    ErrorRecord* e = errorNew("a\\b.c", 5, nullptr, "out of memory !");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->file, nullptr);
    EXPECT_EQ(e->line, 5);
    EXPECT_STREQ(e->message, "out of memory !");
    failalloc::failRequest(-1);
    errorFree(e);
}

TEST_F(ErrorHandlerOom, AddContextWithoutMemoryKeepsChain) {
    // Made before failRequest, so this record is fully allocated.
    ErrorRecord* e = errorNew("a\\b.c", 5, nullptr, "m");
    // Now the context record's allocation fails: the head comes back and nothing is linked.
    failalloc::failRequest(0);
    EXPECT_EQ(errorAddContext("c.c", 6, nullptr, e), e);
    EXPECT_EQ(e->next, nullptr);
    failalloc::failRequest(-1);
    errorFree(e);
}

TEST_F(ErrorHandlerOom, FallbackTakesNoContextAndSurvivesFree) {
    failalloc::failRequest(0);
    ErrorRecord* e = errorNew("a\\b.c", 5, nullptr, "m");
    failalloc::failRequest(-1);
    // Even with memory available, context is not appended to the fallback, so it stays a single
    // record.
    EXPECT_EQ(errorAddContext("c.c", 6, nullptr, e), e);
    expectFallback(e);
    errorFree(e);
    ErrorRecord* again = errorNew(nullptr, 0, nullptr, "x");
    // A later error gets a real record again rather than the fallback.
    EXPECT_NE(again, e);
    errorFree(again);
    expectFallback(e);
}

}  // namespace

/*
 * Checks that alignedMalloc and alignedCalloc give 16-byte aligned, writable blocks for a range of
 * sizes, that a block made through ALIGNED_MALLOC can report the file and line that asked for it
 * through alignedBlockOrigin, and that alignedCalloc zeroes its memory and returns null when the
 * requested size cannot be represented.
 */
#include "aligned_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(AlignedAlloc, BlocksAre16ByteAlignedAndWritable) {
    std::vector<void*> blocks;
    // Sizes cover zero, odd sizes on both sides of the 16-byte alignment, and one just past 64
    // KiB; each block is filled over its full requested length to show it is writable.
    for (size_t bytes : {size_t(0), size_t(1), size_t(3), size_t(16), size_t(17), size_t(1000), size_t(65537)}) {
        void* p = alignedMalloc(bytes, "t.cpp", 1);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << bytes;
        std::memset(p, 0xA5, bytes);
        blocks.push_back(p);
    }
    // Blocks are freed only after all of them exist, so the allocations do not simply reuse one
    // freed block.
    for (void* p : blocks) alignedFree(p);
    // Freeing null must do nothing.
    alignedFree(nullptr);
}

TEST(AlignedAlloc, RecordsFileAndLine) {
    void* p = ALIGNED_MALLOC(10);
    // The macro call is on the line above, so the recorded line is this one minus one.
    const int expectedLine = __LINE__ - 1;
    const char* file = nullptr;
    int32_t line = 0;
    ASSERT_TRUE(alignedBlockOrigin(p, &file, &line));
    EXPECT_STREQ(file, __FILE__);
    EXPECT_EQ(line, expectedLine);
    // A null block has no origin to report.
    EXPECT_FALSE(alignedBlockOrigin(nullptr, &file, &line));
    alignedFree(p);
}

TEST(AlignedCalloc, ZeroesAndRefusesOverflow) {
    // Dirty the heap first so a zero result is not an accident.
    void* dirty = alignedMalloc(4096, "t.cpp", 1);
    std::memset(dirty, 0xFF, 4096);
    alignedFree(dirty);
    // 1024 × 4 gives the same 4096 bytes as the dirtied block, so the freed memory is likely to be
    // handed out again.
    auto* p = static_cast<unsigned char*>(alignedCalloc(1024, 4, "t.cpp", 2));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    alignedFree(p);
    // (SIZE_MAX / 2) × 4 does not fit in size_t; the product must be refused, not wrapped to a
    // small size.
    EXPECT_EQ(alignedCalloc(SIZE_MAX / 2, 4, "t.cpp", 3), nullptr);
    // SIZE_MAX - 4 leaves no room for any rounding or bookkeeping, so the request must fail.
    EXPECT_EQ(alignedMalloc(SIZE_MAX - 4, "t.cpp", 4), nullptr);
}

}  // namespace

/*
 * Replaces the aligned allocator's functions with versions over std::aligned_alloc that count each
 * request since the last failRequest, return null for the one request chosen, and count live
 * blocks so tests can detect leaks. alignedBlockOrigin always reports that no origin is known.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <cstring>

#include "aligned_alloc.h"

namespace {
int32_t gFailIndex = -1;
int32_t gLive = 0;
// Requests since the last failRequest, failed ones included.
int32_t gRequests = 0;
}  // namespace

namespace failalloc {
void failRequest(int32_t index) {
    gFailIndex = index;
    gRequests = 0;
}
int32_t liveBlocks() { return gLive; }
int32_t requests() { return gRequests; }
}  // namespace failalloc

void* alignedMalloc(size_t bytes, const char*, int32_t) {
    // The count is compared before it is incremented, so index 0 fails the very next request.
    if (gRequests++ == gFailIndex) return nullptr;
    // std::aligned_alloc wants a size that is a multiple of the alignment; the size is rounded up
    // to 16 and 16 more added: 10 bytes gives 32, 0 gives 16.
    void* block = std::aligned_alloc(16, (bytes + 15) / 16 * 16 + 16);
    if (block) ++gLive;
    return block;
}

void* alignedCalloc(size_t count, size_t bytes, const char* file, int32_t line) {
    // Goes through alignedMalloc, so a calloc counts as exactly one request.
    void* block = alignedMalloc(count * bytes, file, line);
    if (block) std::memset(block, 0, count * bytes);
    return block;
}

void alignedFree(void* block) {
    if (!block) return;
    // Only non-null blocks were counted, so only they are uncounted.
    --gLive;
    std::free(block);
}

bool alignedBlockOrigin(const void*, const char**, int32_t*) { return false; }

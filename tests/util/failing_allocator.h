// A stand-in for the aligned allocator that fails on request and counts live blocks.
#pragma once
#include <cstdint>

namespace failalloc {
// Counting from now, request number `index` (0 = the next one) fails, all others succeed;
// negative: none fails.
void failRequest(int32_t index);
int32_t liveBlocks();
int32_t requests();
}  // namespace failalloc

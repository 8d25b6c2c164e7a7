#include "aligned_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAlignment = 16;

// Sits directly in front of every block handed out. Its size is a multiple of 16 on both
// 32- and 64-bit targets, so the block behind it keeps the alignment.
struct alignas(kAlignment) BlockHeader {
    void* raw;
    const char* file;
    int32_t line;
    size_t bytes;
};

const BlockHeader* headerOf(const void* block) {
    return reinterpret_cast<const BlockHeader*>(static_cast<const unsigned char*>(block) - sizeof(BlockHeader));
}

}  // namespace

void* alignedMalloc(size_t bytes, const char* file, int32_t line) {
    // Header, block and the slack needed to align it; refuse sizes that would wrap around.
    constexpr size_t kOverhead = sizeof(BlockHeader) + kAlignment - 1;
    if (bytes > SIZE_MAX - kOverhead) return nullptr;
    void* raw = std::malloc(bytes + kOverhead);
    if (!raw) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader);
    start = (start + (kAlignment - 1)) & ~uintptr_t(kAlignment - 1);
    auto* header = reinterpret_cast<BlockHeader*>(start - sizeof(BlockHeader));
    header->raw = raw;
    header->file = file;
    header->line = line;
    header->bytes = bytes;
    return reinterpret_cast<void*>(start);
}

void* alignedCalloc(size_t count, size_t bytes, const char* file, int32_t line) {
    if (bytes != 0 && count > SIZE_MAX / bytes) return nullptr;
    void* block = alignedMalloc(count * bytes, file, line);
    if (block) std::memset(block, 0, count * bytes);
    return block;
}

void alignedFree(void* block) {
    if (block) std::free(headerOf(block)->raw);
}

bool alignedBlockOrigin(const void* block, const char** file, int32_t* line) {
    if (!block) return false;
    const BlockHeader* header = headerOf(block);
    if (file) *file = header->file;
    if (line) *line = header->line;
    return true;
}

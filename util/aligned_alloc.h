// 16-byte aligned allocation that records the source module and line of each request.
#pragma once
#include <stddef.h>
#include <stdint.h>

void* alignedMalloc(size_t bytes, const char* file, int32_t line);
void* alignedCalloc(size_t count, size_t bytes, const char* file, int32_t line);  // zeroed
void alignedFree(void* block);
// Where a live block was requested (the file pointer given at allocation, not a copy).
// Returns false for a null block.
bool alignedBlockOrigin(const void* block, const char** file, int32_t* line);

#define ALIGNED_MALLOC(bytes) alignedMalloc((bytes), __FILE__, __LINE__)
#define ALIGNED_CALLOC(count, bytes) alignedCalloc((count), (bytes), __FILE__, __LINE__)

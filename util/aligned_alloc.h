// 16-byte aligned allocation that records the source module and line of each request.
#pragma once
#include <stddef.h>
#include <stdint.h>

void* alignedMalloc(size_t bytes, const char* file, int32_t line);
void* alignedCalloc(size_t count, size_t bytes, const char* file, int32_t line);  // zeroed
void alignedFree(void* block);

#define ALIGNED_MALLOC(bytes) alignedMalloc((bytes), __FILE__, __LINE__)
#define ALIGNED_CALLOC(count, bytes) alignedCalloc((count), (bytes), __FILE__, __LINE__)

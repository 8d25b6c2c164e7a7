// PNG of an indexed image (colour type 3, 8 bits per index), without a compression library: the
// image data go into stored (uncompressed) deflate blocks inside the zlib stream, with their
// Adler-32, and every chunk carries its CRC-32. The palette pictures here are small enough.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "indexed_image.h"

namespace png {

// CRC-32 of ISO 3309 / ITU-T V.42 (polynomial 0x04C11DB7, reflected), as PNG chunks use it.
uint32_t crc32(const uint8_t* bytes, size_t length, uint32_t crc = 0);
// Adler-32 of RFC 1950, the zlib stream's check value.
uint32_t adler32(const uint8_t* bytes, size_t length, uint32_t adler = 1);

std::vector<uint8_t> encode(const IndexedImage& image);
// False when the file cannot be written whole.
bool write(const std::string& path, const IndexedImage& image);

}  // namespace png

#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace png {

namespace {

// Reflected form of the CRC-32 polynomial 0x04C11DB7.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
// Adler-32 sums are taken modulo the largest prime below 65536 (RFC 1950).
constexpr uint32_t kAdlerModulus = 65521;
// A stored deflate block holds at most 65535 bytes (RFC 1951, 3.2.4).
constexpr size_t kStoredBlockBytes = 65535;
// The PNG signature (ISO/IEC 15948, 5.2).
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data, not the length.
    put32(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// The zlib stream of the filtered scanlines: every row starts with filter type 0 (none).
std::vector<uint8_t> zlibStored(const IndexedImage& image) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(image.height) * (size_t(image.width) + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto row = image.pixels.begin() + std::ptrdiff_t(y) * image.width;
        raw.insert(raw.end(), row, row + image.width);
    }
    std::vector<uint8_t> z;
    z.reserve(raw.size() + raw.size() / kStoredBlockBytes * 5 + 16);
    // CMF: deflate with a 32 KiB window; FLG: no dictionary, check bits making CMF*256+FLG a
    // multiple of 31 (RFC 1950, 2.2).
    z.push_back(0x78);
    z.push_back(0x01);
    size_t at = 0;
    do {
        const size_t n = std::min(kStoredBlockBytes, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored), padded to the byte
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    put32(z, adler32(raw.data(), raw.size()));
    return z;
}

}  // namespace

uint32_t crc32(const uint8_t* bytes, size_t length, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* bytes, size_t length, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the modulo.
    constexpr size_t kRun = 5552;
    while (length > 0) {
        const size_t n = std::min(length, kRun);
        for (size_t i = 0; i < n; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
        bytes += n;
        length -= n;
    }
    return b << 16 | a;
}

std::vector<uint8_t> encode(const IndexedImage& image) {
    std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> header;
    put32(header, uint32_t(image.width));
    put32(header, uint32_t(image.height));
    // Bit depth 8, colour type 3 (palette), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 3, 0, 0, 0});
    putChunk(out, "IHDR", header);
    std::vector<uint8_t> palette;
    for (const Rgb& c : image.palette) palette.insert(palette.end(), {c.r, c.g, c.b});
    putChunk(out, "PLTE", palette);
    putChunk(out, "IDAT", zlibStored(image));
    putChunk(out, "IEND", {});
    return out;
}

bool write(const std::string& path, const IndexedImage& image) {
    const std::vector<uint8_t> bytes = encode(image);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace png

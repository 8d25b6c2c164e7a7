/*
 * Builds RIFF/WAVE byte strings whose every header field can be forced to a chosen value, and
 * writes them to disk. The put helpers append little-endian or big-endian integers, and makeChunk
 * frames an identifier, a size and a body into one chunk. fmtBody turns a WaveSpec into the format
 * body. waveFile then wraps that body, the data chunk and any extra chunks in a RIFF chunk, after
 * the form type "WAVE", and can cut bytes off the end. writeBytes stores the result.
 */
#include "wave_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace tbtest {

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put32be(Bytes& b, uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}

namespace {
Bytes makeChunk(const char* id, const Bytes& body, int64_t declaredSize, bool bigEndian) {
    Bytes b(id, id + 4);
    // A negative declaredSize means the real body length. Any other value lets the header disagree
    // with the body, and values past 32 bits are truncated by the conversion.
    const uint32_t size = declaredSize >= 0 ? uint32_t(declaredSize) : uint32_t(body.size());
    if (bigEndian) {
        put32be(b, size);
    } else {
        put32(b, size);
    }
    b.insert(b.end(), body.begin(), body.end());
    // The pad byte after an odd body is not counted in the size. A 3-byte body is declared as 3,
    // but the chunk takes 8 + 3 + 1 = 12 bytes.
    if (body.size() & 1) b.push_back(0);
    return b;
}
}  // namespace

Bytes chunk(const char* id, const Bytes& body, int64_t declaredSize) { return makeChunk(id, body, declaredSize, false); }
Bytes chunkBe(const char* id, const Bytes& body, int64_t declaredSize) { return makeChunk(id, body, declaredSize, true); }

Bytes join(std::initializer_list<Bytes> parts) {
    size_t total = 0;
    for (const Bytes& p : parts) total += p.size();
    Bytes out(total);
    size_t at = 0;
    for (const Bytes& p : parts) {
        std::copy(p.begin(), p.end(), out.begin() + std::ptrdiff_t(at));
        at += p.size();
    }
    return out;
}

Bytes fmtBody(const WaveSpec& s) {
    Bytes f;
    // The default block align is channels * bits / 8, for example 2 * 16 / 8 = 4. This makes the
    // byte rate below 48000 * 4 = 192000.
    const uint32_t align = s.blockAlign >= 0 ? uint32_t(s.blockAlign) : uint32_t(s.channels) * s.bits / 8;
    put16(f, s.tag);
    put16(f, s.channels);
    put32(f, s.rate);
    put32(f, s.rate * align);
    put16(f, align);
    put16(f, s.bits);
    // Without an explicit extensionSize, only tag 0xFFFE gets an extension, of 22 bytes. An
    // explicit size from 0 to 21 writes only the size field, with none of the extensible fields.
    const int32_t ext = s.extensionSize >= 0 ? s.extensionSize : (s.tag == 0xFFFE ? 22 : -1);
    if (ext >= 0) {
        put16(f, uint32_t(ext));
        if (ext >= 22) {
            put16(f, s.validBits ? s.validBits : s.bits);
            put32(f, s.channelMask);
            put16(f, s.subFormatTag);
            const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            f.insert(f.end(), tail, tail + 14);
            // Flipping the last of the fixed 14 bytes spoils the tail while leaving the sub-format
            // tag as set.
            if (s.badGuidTail) f.back() ^= 0xFF;
        }
    }
    // This runs after every field is written, so fmtSize pads with zeros or truncates whatever was
    // built, and the chunk size follows.
    if (s.fmtSize >= 0) f.resize(size_t(s.fmtSize), 0);
    return f;
}

Bytes waveFile(const WaveSpec& s) {
    const Bytes fmt = chunk("fmt ", fmtBody(s));
    const Bytes data = chunk("data", s.data, s.dataDeclaredSize);
    Bytes body;
    body.reserve(4 + s.chunksBeforeFmt.size() + fmt.size() + data.size() + s.chunksAfterData.size());
    for (const Bytes* part : {&s.chunksBeforeFmt, &fmt, &data, &s.chunksAfterData}) {
        // "WAVE" goes in ahead of the first part, so the extra leading chunks sit between the form
        // type and "fmt ".
        if (part == &s.chunksBeforeFmt) body.insert(body.end(), {'W', 'A', 'V', 'E'});
        body.insert(body.end(), part->begin(), part->end());
    }
    // By default the RIFF size counts the form type and every chunk, pads included.
    // riffDeclaredSize overrides it.
    Bytes file = chunk("RIFF", body, s.riffDeclaredSize);
    // Taking the minimum means a cutTail longer than the file leaves it empty instead of wrapping
    // the size.
    file.resize(file.size() - std::min(s.cutTail, file.size()));
    return file;
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty byte string skips fwrite and counts as written.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The result of fclose counts as well, so a failure while flushing still returns false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace tbtest

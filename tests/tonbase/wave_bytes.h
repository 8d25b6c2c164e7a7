// Hand-made RIFF/WAVE byte strings for the reader tests: every header field can be
// set to a bad value, chunks can be added, reordered, resized or cut short.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tbtest {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
void put32be(Bytes& b, uint32_t v);
// A chunk: identifier, little-endian size (or `declaredSize` when given), body, pad byte.
Bytes chunk(const char* id, const Bytes& body, int64_t declaredSize = -1);
Bytes chunkBe(const char* id, const Bytes& body, int64_t declaredSize = -1);

struct WaveSpec {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 48000;
    int32_t blockAlign = -1;   // -1: channels * bits / 8
    uint16_t bits = 16;
    // Extensible part (written when tag == 0xFFFE or extensionSize >= 0).
    int32_t extensionSize = -1;  // -1: 22 for 0xFFFE, none otherwise
    uint16_t validBits = 0;      // 0: bits
    uint32_t channelMask = 0x3;
    uint16_t subFormatTag = 1;   // first two bytes of the sub-format GUID
    bool badGuidTail = false;
    int32_t fmtSize = -1;        // -1: the size of the fields written; else pad/cut the body
    Bytes data;
    int64_t dataDeclaredSize = -1;
    int64_t riffDeclaredSize = -1;
    Bytes chunksBeforeFmt;       // whole chunks placed between "WAVE" and "fmt "
    Bytes chunksAfterData;
    size_t cutTail = 0;          // bytes removed from the end of the file (e.g. a missing pad byte)
};

// The parts one after another.
Bytes join(std::initializer_list<Bytes> parts);

Bytes fmtBody(const WaveSpec& s);
Bytes waveFile(const WaveSpec& s);
bool writeBytes(const std::string& path, const Bytes& bytes);

}  // namespace tbtest

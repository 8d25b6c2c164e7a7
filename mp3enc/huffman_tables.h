// Huffman codebooks of Layer III (ISO/IEC 11172-3 Annex B, Table B.7), shared by bit counting
// and the frame writer so that what is counted is exactly what is written.
#pragma once
#include <stdint.h>

namespace mp3 {

constexpr int kHuffmanTableCount = 32;
constexpr int kEscapeValue = 15;        // x or y = 15 in tables 16..31 carries linbits
constexpr int kLargestCodedValue = 15 + (1 << 13) - 1;  // table 23/31: 13 linbits

struct HuffmanCodebook {
    uint8_t width;           // values per axis (xlen); 0 for tables 0, 4 and 14
    uint8_t linbits;
    const uint16_t* code;    // [x * width + y], most significant bit first
    const uint8_t* length;   // code word length in bits, sign bits excluded
};

extern const HuffmanCodebook kHuffmanCodebooks[kHuffmanTableCount];

// Count1 quadruples (v, w, x, y), index v * 8 + w * 4 + x * 2 + y; [0] table A, [1] table B.
extern const uint8_t kCount1Code[2][16];
extern const uint8_t kCount1Length[2][16];

}  // namespace mp3

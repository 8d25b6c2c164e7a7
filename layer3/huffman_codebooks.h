// Layer III Huffman tables, generated into huffman_codebooks.cpp by make_huffman_tables.py from
// huffman_codes.txt (ISO/IEC 11172-3 Table B.7): the encoder's code books and the decoder's lookup
// tables come from the one table.
#pragma once
#include <stdint.h>

namespace velmora::l3 {

constexpr int kHuffmanTableCount = 32;
constexpr int kEscapeValue = 15;                        // x or y = 15 in tables 16..31 carries linbits
constexpr int kLargestCodedValue = 15 + (1 << 13) - 1;  // table 23/31: 13 linbits

// Encoder form, by table_select.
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

// Decoder form: multi-level lookup tables in one pool.
struct HuffTable {
    uint16_t offset;   // start of the root level in kHuffPool
    uint8_t rootBits;  // 0: the table carries no code words (tables 0, 4, 14)
    uint8_t linbits;
};
extern const uint16_t kHuffPool[];
extern const HuffTable kHuffTables[kHuffmanTableCount];

}  // namespace velmora::l3

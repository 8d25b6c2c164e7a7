// Layer III Huffman decoding tables (generated into huffman_codebooks.cpp by make_huffman_tables.py
// from huffman_codes.txt, ISO/IEC 11172-3 Table B.7).
#pragma once
#include <stdint.h>

namespace velmora::l3 {

struct HuffTable {
    uint16_t offset;   // start of the root level in kHuffPool
    uint8_t rootBits;  // 0: the table carries no code words (tables 0, 4, 14)
    uint8_t linbits;
};

extern const uint16_t kHuffPool[];
extern const HuffTable kHuffTables[32];

}  // namespace velmora::l3

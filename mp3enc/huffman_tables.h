// The Layer III Huffman code books as the encoder names them: the one table of layer3/, shared
// with the decoder, so that what is counted and written is exactly what is read.
#pragma once
#include "huffman_codebooks.h"

namespace mp3 {

using velmora::l3::HuffmanCodebook;
using velmora::l3::kCount1Code;
using velmora::l3::kCount1Length;
using velmora::l3::kEscapeValue;
using velmora::l3::kHuffmanCodebooks;
using velmora::l3::kHuffmanTableCount;
using velmora::l3::kLargestCodedValue;

}  // namespace mp3

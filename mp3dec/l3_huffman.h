// Layer III Huffman decoding of one granule and channel: big values in up to three regions with
// linbits, then count1 quadruples (ISO/IEC 11172-3 2.4.2.7, 2.4.3.4.6).
#pragma once
#include <stdint.h>

#include "bit_reader.h"
#include "frame_header.h"
#include "l3_requantize.h"
#include "l3_side_info.h"

namespace velmora::l3 {

// Decodes the lines whose bits end at `endBit` (a BitReader position) and requantises them
// into xr[576] with the gains of `runs`. Lines past the coded ones are zero. Returns the end of
// the coded lines (a bound on the last nonzero line). Reads stop at `endBit` (a code word that
// straddles it is the last one read), and the reader never leaves its buffer.
int32_t decodeHuffman(BitReader& br, int32_t endBit, const GranuleChannel& g, const FrameHeader& header,
                      const ScaleRun* runs, float* xr);

}  // namespace velmora::l3

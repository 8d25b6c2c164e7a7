// One granule and channel in the stream: its side-information fields and its main data
// (scalefactors, big-value pairs, count1 quadruples), written from the choices of bit counting.
#pragma once
#include <stdint.h>

#include "bit_buffer.h"
#include "granule_coding.h"

namespace mp3 {

constexpr int32_t kMaxPart23Length = 4095;  // 12-bit field

// Checks that the record can be written as it stands (field ranges, region layout, values that
// its tables can code) and returns the bits its scalefactors and Huffman data take, or -1.
// The writer fills any difference up to part2_3Length with one-bits.
int32_t granuleDataBits(const GranuleChannelCoding& g, int sampleRateIndex);

// The 59 side-information bits of the granule and channel (ISO/IEC 11172-3, 2.4.1.7).
void writeGranuleSideInfo(BitBuffer& side, const GranuleChannelCoding& g);

// Scalefactors and Huffman data, then one-bits up to part2_3Length. Returns the bits written
// before the fill (equal to granuleDataBits for a valid record).
int32_t writeGranuleMainData(BitBuffer& main, const GranuleChannelCoding& g, int sampleRateIndex);

}  // namespace mp3

// Bit counting for one granule and channel of Layer III: splits the quantised spectrum into
// big values, count1 quadruples and zeros, chooses region boundaries, Huffman tables and
// scalefac_compress, and counts part2_3_length. The frame writer writes exactly these choices.
#pragma once
#include <stdint.h>

#include "granule_coding.h"
#include "scalefactor_bands.h"

namespace mp3 {

// Results of countGranuleBits that are not bit counts.
constexpr int32_t kScalefactorsDoNotFit = -1;  // above 15 in partitions 0-1 or 7 in 2-3, or negative
constexpr int32_t kValueTooLarge = -2;         // a magnitude above 8206 (15 + 13 linbits)
constexpr int32_t kInvalidGranule = -3;        // block type or sampling index out of range

constexpr int kGranuleLines = 576;
constexpr int kShortWindowLines = 192;

// Fills bigValues, count1, count1Table, regionCount, region0Count, region1Count, tableSelect,
// regionPairs, scalefacCompress, slen, part2Bits and part2_3Length of g and returns
// part2_3Length, or one of the negative results above (after -1 or -2 the Huffman fields are
// still filled in). sampleRateIndex: 0 = 44100 Hz, 1 = 48000 Hz, 2 = 32000 Hz. huffmanSearch nonzero
// tries every region split instead of the fixed rule.
// g.codedLines is taken in bitstream order: for short blocks it counts the lines of all three
// windows (3 x the short band edge); lines at and above it are coded as zero.
int32_t countGranuleBits(GranuleChannelCoding& g, int sampleRateIndex, int huffmanSearch);

// The signed quantised values in the order the bitstream carries them (short blocks: band,
// then window, then line), zero at and above g.codedLines. sampleRateIndex must be 0..2.
void bitstreamOrder(const GranuleChannelCoding& g, int sampleRateIndex, int32_t out[kGranuleLines]);

// Bits of one big-value pair (x, y) in table `table`: code word, linbits and sign bits.
// The magnitudes must lie within the table's range.
int32_t pairBits(int table, int32_t x, int32_t y);

// Scalefactors per partition: long blocks 6, 5, 5, 5 (bands 0..20), short blocks 9, 9, 9, 9
// (bands 0..11, three windows each, index band * 3 + window).
int scalefactorPartitionSize(int blockType, int partition);

}  // namespace mp3

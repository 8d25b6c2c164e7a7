// What stage B hands between quantisation, bit counting and the frame writer for one granule
// and channel: the quantised spectrum with its scalefactors and gains, and the Huffman and
// scalefactor choices that bit counting made for it.
#pragma once
#include <stdint.h>

namespace mp3 {

constexpr int32_t kNoScalefactor = -9999;  // band carries no scalefactor

struct GranuleChannelCoding {
    // Set by quantisation.
    int32_t quant[576];          // signed quantised lines; long blocks in line order, short blocks
                                 // window-major (192 lines per window, see the filter bank)
    int32_t scalefac[39];        // long blocks: bands 0..21; short blocks: band * 3 + window;
                                 // kNoScalefactor where a band carries none
    int32_t blockType;           // 0 normal, 1 start, 2 short, 3 stop
    int32_t globalGain;          // the coder's gain value; the stream carries globalGain + 150
    int32_t scalefacScale;       // 0 or 1
    int32_t subblockGain[3];
    int32_t codedLines;          // end of the coded range: end of the last coded scalefactor band

    // Set by bit counting.
    int32_t bigValues;           // pairs
    int32_t count1;              // quadruples
    int32_t count1Table;         // 0 = table A, 1 = table B
    int32_t regionCount;         // 3 normal, 2 with window switching
    int32_t region0Count;        // as written (sizes in bands less one)
    int32_t region1Count;
    int32_t tableSelect[3];
    int32_t regionPairs[3];
    int32_t scalefacCompress;
    int32_t slen[4];             // bit length per scalefactor partition
    int32_t part2Bits;           // scalefactor bits
    int32_t part2_3Length;       // scalefactor + Huffman bits (+ stuffing added by the writer)
};

}  // namespace mp3

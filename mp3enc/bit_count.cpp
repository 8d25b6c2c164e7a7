// Huffman region and table choices and part2_3_length counting for one granule and channel.
#include "bit_count.h"

#include <algorithm>
#include <cstdlib>

#include "huffman_tables.h"
#include "sfb_tables.h"

namespace mp3 {

namespace {

// Table classes for big-value regions: the largest magnitude a class covers and its candidate
// tables in order of preference on equal bits. Tables 4 and 14 do not exist.
struct TableClass {
    int32_t largest;
    int8_t tables[3];
    int8_t count;
};
constexpr TableClass kTableClasses[] = {
    {0, {0}, 1},          {1, {1}, 1},          {2, {2, 3}, 2},      {3, {5, 6}, 2},
    {5, {7, 8, 9}, 3},    {7, {10, 11, 12}, 3}, {15, {13, 15}, 2},   {16, {16, 24}, 2},
    {18, {17, 24}, 2},    {22, {18, 24}, 2},    {30, {19, 24}, 2},   {46, {20, 25}, 2},
    {78, {20, 26}, 2},    {142, {21, 27}, 2},   {270, {21, 28}, 2},  {526, {22, 29}, 2},
    {1038, {22, 30}, 2},  {2062, {23, 30}, 2},  {8206, {23, 31}, 2},
};
constexpr int kTableClassCount = sizeof kTableClasses / sizeof kTableClasses[0];

int classOf(int32_t largest) {
    int c = 0;
    while (kTableClasses[c].largest < largest) ++c;  // callers keep largest <= 8206
    return c;
}

// Bits of the pairs in [begin, end) (magnitudes) with one table.
int32_t segmentBits(int table, const int32_t* mag, int begin, int end) {
    if (table == 0) return 0;
    const HuffmanCodebook& book = kHuffmanCodebooks[table];
    const int width = book.width;
    int32_t bits = 0;
    if (book.linbits == 0) {
        for (int i = begin; i < end; i += 2) {
            const int32_t x = mag[i], y = mag[i + 1];
            bits += book.length[x * width + y] + (x != 0) + (y != 0);
        }
    } else {
        for (int i = begin; i < end; i += 2) {
            int32_t x = mag[i], y = mag[i + 1];
            bits += (x != 0) + (y != 0);
            if (x >= kEscapeValue) { x = kEscapeValue; bits += book.linbits; }
            if (y >= kEscapeValue) { y = kEscapeValue; bits += book.linbits; }
            bits += book.length[x * width + y];
        }
    }
    return bits;
}

// Bits of the pairs in [begin, end) in every candidate table of a class at once: the tables of a
// class share their width, so one code index per pair serves them all; sign bits are common and
// escapes cost each table its own linbits.
void classBits(const TableClass& c, const int32_t* mag, int begin, int end, int32_t* bits) {
    const HuffmanCodebook& first = kHuffmanCodebooks[c.tables[0]];
    if (c.tables[0] == 0) {
        bits[0] = 0;
        return;
    }
    const int width = first.width;
    const uint8_t* length[3];
    for (int k = 0; k < c.count; ++k) length[k] = kHuffmanCodebooks[c.tables[k]].length;
    int32_t sum[3] = {0, 0, 0}, signs = 0, escapes = 0;
    const bool escaping = first.linbits != 0 || (c.count > 1 && kHuffmanCodebooks[c.tables[1]].linbits != 0);
    for (int i = begin; i < end; i += 2) {
        int32_t x = mag[i], y = mag[i + 1];
        signs += (x != 0) + (y != 0);
        if (escaping) {
            if (x >= kEscapeValue) { x = kEscapeValue; ++escapes; }
            if (y >= kEscapeValue) { y = kEscapeValue; ++escapes; }
        }
        const int index = x * width + y;
        for (int k = 0; k < c.count; ++k) sum[k] += length[k][index];
    }
    for (int k = 0; k < c.count; ++k) bits[k] = sum[k] + signs + escapes * kHuffmanCodebooks[c.tables[k]].linbits;
}

int32_t segmentMax(const int32_t* mag, int begin, int end) {
    int32_t m = 0;
    for (int i = begin; i < end; ++i) m = std::max(m, mag[i]);
    return m;
}

// Cheapest table of the class that covers `largest`; the earlier table wins ties.
int bestTable(int32_t largest, const int32_t* mag, int begin, int end, int32_t* bitsOut) {
    const TableClass& c = kTableClasses[classOf(largest)];
    int32_t bits[3] = {0, 0, 0};  // classBits fills the class's tables
    classBits(c, mag, begin, end, bits);
    int best = 0;
    for (int k = 1; k < c.count; ++k)
        if (bits[k] < bits[best]) best = k;
    *bitsOut = bits[best];
    return c.tables[best];
}

// Bits needed for a scalefactor value: 0, 1, 2-3, 4-7, 8-15, 16 and above.
int scalefactorBitsNeeded(int32_t v) {
    if (v <= 0) return 0;
    if (v == 1) return 1;
    if (v <= 3) return 2;
    if (v <= 7) return 3;
    if (v <= 15) return 4;
    return 5;
}

int32_t chooseScalefacCompress(GranuleChannelCoding& g) {
    int need[4] = {0, 0, 0, 0};
    int count[4];
    int index = 0;
    for (int p = 0; p < 4; ++p) {
        count[p] = scalefactorPartitionSize(g.blockType, p);
        for (int k = 0; k < count[p]; ++k, ++index) {
            const int32_t v = g.scalefac[index];
            if (v == kNoScalefactor) continue;
            if (v < 0) return kScalefactorsDoNotFit;
            need[p] = std::max(need[p], scalefactorBitsNeeded(v));
        }
    }
    const int need1 = std::max(need[0], need[1]);
    const int need2 = std::max(need[2], need[3]);
    int best = -1;
    int32_t bestBits = 0;
    for (int i = 0; i < 16; ++i) {
        const int s1 = velmora::l3::kSlen[0][i], s2 = velmora::l3::kSlen[1][i];
        if (s1 < need1 || s2 < need2) continue;
        const int32_t bits = s1 * (count[0] + count[1]) + s2 * (count[2] + count[3]);
        if (best < 0 || bits < bestBits) { best = i; bestBits = bits; }
    }
    if (best < 0) return kScalefactorsDoNotFit;
    g.scalefacCompress = best;
    g.slen[0] = g.slen[1] = velmora::l3::kSlen[0][best];
    g.slen[2] = g.slen[3] = velmora::l3::kSlen[1][best];
    g.part2Bits = bestBits;
    return bestBits;
}

// Region split of a long-block granule: region sizes in bands (r0, r1), region 2 the rest.
struct Split {
    int r0, r1;
};

Split fixedSplit(int n) {
    const int r0 = n < 2 ? 1 : std::min((n + 1) / 3, 16);  // round(n / 3), never a half
    const int r = n - r0;
    if (r < 1) return {r0, 1};
    return {r0, r < 2 ? 1 : std::min((r + 1) / 2, 8)};
}

int32_t countLongRegions(GranuleChannelCoding& g, const int32_t* mag, int bigLines,
                         const int16_t* sfb, int huffmanSearch) {
    int n = 0;
    while (sfb[n] < bigLines) ++n;  // bands needed to cover the big-value lines

    // Per band: the part inside the big values, its largest magnitude and (on demand) its
    // bits in every table, so that trying many splits costs little.
    int32_t bandMax[kLongBands];
    int32_t bandBits[kLongBands][kHuffmanTableCount];
    for (int b = 0; b < n; ++b) {
        bandMax[b] = segmentMax(mag, sfb[b], std::min<int>(sfb[b + 1], bigLines));
        std::fill(bandBits[b], bandBits[b] + kHuffmanTableCount, -1);
    }
    auto rangeBits = [&](int table, int b0, int b1) {
        int32_t bits = 0;
        for (int b = b0; b < b1; ++b) {
            if (bandBits[b][table] < 0)
                bandBits[b][table] = segmentBits(table, mag, sfb[b], std::min<int>(sfb[b + 1], bigLines));
            bits += bandBits[b][table];
        }
        return bits;
    };
    auto regionCost = [&](int b0, int b1, int* table) {
        b0 = std::min(b0, n);
        b1 = std::min(b1, n);
        int32_t largest = 0;
        for (int b = b0; b < b1; ++b) largest = std::max(largest, bandMax[b]);
        if (huffmanSearch == 0) {  // one split: each region is counted once, in one pass
            int32_t bits = 0;
            *table = b0 < b1 ? bestTable(largest, mag, sfb[b0], std::min<int>(sfb[b1], bigLines), &bits)
                             : kTableClasses[0].tables[0];
            return bits;
        }
        const TableClass& c = kTableClasses[classOf(largest)];
        int best = c.tables[0];
        int32_t bestBits = b0 < b1 ? rangeBits(best, b0, b1) : 0;
        for (int k = 1; k < c.count && b0 < b1; ++k) {
            const int32_t bits = rangeBits(c.tables[k], b0, b1);
            if (bits < bestBits) { bestBits = bits; best = c.tables[k]; }
        }
        *table = best;
        return bestBits;
    };

    Split candidates[16 * 8];
    int candidateCount = 0;
    if (huffmanSearch == 0) {
        candidates[candidateCount++] = fixedSplit(n);
    } else {
        for (int r0 = 1; r0 <= 16 && r0 < n; ++r0)
            for (int r1 = 1; r1 <= 8 && r0 + r1 < n; ++r1) candidates[candidateCount++] = {r0, r1};
        if (candidateCount == 0) candidates[candidateCount++] = {1, 1};
    }

    int32_t bestBits = -1;
    for (int i = 0; i < candidateCount; ++i) {
        const Split s = candidates[i];
        int tables[3];
        const int32_t bits = regionCost(0, s.r0, &tables[0]) + regionCost(s.r0, s.r0 + s.r1, &tables[1]) +
                             regionCost(s.r0 + s.r1, n, &tables[2]);
        if (bestBits >= 0 && bits >= bestBits) continue;
        bestBits = bits;
        g.region0Count = s.r0 - 1;
        g.region1Count = s.r1 - 1;
        const int end0 = std::min<int>(sfb[std::min(s.r0, kLongBands)], bigLines);
        const int end1 = std::min<int>(sfb[std::min(s.r0 + s.r1, kLongBands)], bigLines);
        g.regionPairs[0] = end0 / 2;
        g.regionPairs[1] = (end1 - end0) / 2;
        g.regionPairs[2] = (bigLines - end1) / 2;
        for (int r = 0; r < 3; ++r) g.tableSelect[r] = tables[r];
    }
    g.regionCount = 3;
    return bestBits;
}

// Window switching: region 0 is the first 36 lines (eight long bands, or three short bands of
// three windows), region 1 the rest; region counts hold the values the standard implies.
int32_t countSwitchedRegions(GranuleChannelCoding& g, const int32_t* mag, int bigLines) {
    const int end0 = std::min(36, bigLines);
    int32_t bits0 = 0, bits1 = 0;
    g.tableSelect[0] = bestTable(segmentMax(mag, 0, end0), mag, 0, end0, &bits0);
    g.tableSelect[1] = bestTable(segmentMax(mag, end0, bigLines), mag, end0, bigLines, &bits1);
    g.tableSelect[2] = 0;
    g.regionPairs[0] = end0 / 2;
    g.regionPairs[1] = (bigLines - end0) / 2;
    g.regionPairs[2] = 0;
    g.regionCount = 2;
    g.region0Count = g.blockType == 2 ? 8 : 7;
    g.region1Count = 36;
    return bits0 + bits1;
}

}  // namespace

int scalefactorPartitionSize(int blockType, int partition) {
    if (blockType == 2) return 9;
    return partition == 0 ? 6 : 5;
}

void bitstreamOrder(const GranuleChannelCoding& g, int sampleRateIndex, int32_t out[kGranuleLines]) {
    const int coded = std::clamp<int>(g.codedLines, 0, kGranuleLines);
    if (g.blockType != 2) {
        std::copy(g.quant, g.quant + coded, out);
    } else {
        const int16_t* sfb = sfbShort(sampleRateIndex);
        int k = 0;
        for (int b = 0; b < kShortBands && k < coded; ++b)
            for (int w = 0; w < 3; ++w)
                for (int i = sfb[b]; i < sfb[b + 1]; ++i) out[k++] = g.quant[w * kShortWindowLines + i];
    }
    std::fill(out + coded, out + kGranuleLines, 0);
}

int32_t pairBits(int table, int32_t x, int32_t y) {
    const int32_t mag[2] = {std::abs(x), std::abs(y)};
    return segmentBits(table, mag, 0, 2);
}

int32_t countGranuleBits(GranuleChannelCoding& g, int sampleRateIndex, int huffmanSearch) {
    if (sampleRateIndex < 0 || sampleRateIndex > 2 || g.blockType < 0 || g.blockType > 3) return kInvalidGranule;
    int32_t mag[kGranuleLines];
    bitstreamOrder(g, sampleRateIndex, mag);
    bool tooLarge = false;
    for (int i = 0; i < kGranuleLines; ++i) {
        mag[i] = std::abs(mag[i]);
        tooLarge |= mag[i] > kLargestCodedValue;
    }
    if (tooLarge) {
        for (int i = 0; i < kGranuleLines; ++i) mag[i] = std::min<int32_t>(mag[i], kLargestCodedValue);
    }

    // Trailing zero pairs, then quadruples of magnitudes 0 and 1.
    int end = kGranuleLines;
    while (end >= 2 && mag[end - 1] == 0 && mag[end - 2] == 0) end -= 2;
    int start1 = end;
    int32_t bitsA = 0, bitsB = 0;
    while (start1 >= 4) {
        const int32_t* q = mag + start1 - 4;
        if ((q[0] | q[1] | q[2] | q[3]) > 1) break;
        const int index = q[0] * 8 + q[1] * 4 + q[2] * 2 + q[3];
        const int signs = q[0] + q[1] + q[2] + q[3];
        bitsA += kCount1Length[0][index] + signs;
        bitsB += kCount1Length[1][index] + signs;
        start1 -= 4;
    }
    g.count1 = (end - start1) / 4;
    g.count1Table = bitsB < bitsA ? 1 : 0;
    const int32_t count1Bits = g.count1Table ? bitsB : bitsA;
    g.bigValues = start1 / 2;

    const int32_t bigBits = g.blockType == 0
                                ? countLongRegions(g, mag, start1, sfbLong(sampleRateIndex), huffmanSearch)
                                : countSwitchedRegions(g, mag, start1);
    if (tooLarge) return kValueTooLarge;

    const int32_t part2 = chooseScalefacCompress(g);
    if (part2 < 0) return part2;
    g.part2_3Length = part2 + bigBits + count1Bits;
    return g.part2_3Length;
}

}  // namespace mp3

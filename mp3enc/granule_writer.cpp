/*
 * Validates and serialises one granule-and-channel record. granuleDataBits() checks each field
 * against its width in the side information. It also checks the recorded region sizes against what
 * region0Count and region1Count imply, then counts scalefactor and Huffman bits over the lines in
 * bitstreamOrder(). writeGranuleSideInfo() writes the side-information fields.
 * writeGranuleMainData() writes scalefactors and Huffman data through a FieldPacker, then pads to
 * part2_3Length with one bits. The frame writer asserts that the count and the written bits agree.
 */
#include "granule_writer.h"

#include <algorithm>
#include <cstdlib>

#include "bit_count.h"
#include "huffman_tables.h"
#include "sfb_tables.h"

namespace mp3 {

namespace {

// Largest magnitude a table codes: 0 for table 0, width - 1 without linbits, kEscapeValue plus the
// largest linbits value for escape tables; -1 marks an absent table.
int tableRange(int table) {
    const HuffmanCodebook& b = kHuffmanCodebooks[table];
    if (table == 0) return 0;
    if (b.width == 0) return -1;  // tables 4 and 14 do not exist
    return b.linbits ? kEscapeValue + (1 << b.linbits) - 1 : b.width - 1;
}

int32_t scalefactorValue(const GranuleChannelCoding& g, int i) {
    const int32_t v = g.scalefac[i];
    return v == kNoScalefactor ? 0 : v;
}

// Checks the fields that the side information carries and the scalefactors; returns the
// scalefactor bits or -1.
int32_t checkFieldsAndScalefactors(const GranuleChannelCoding& g) {
    if (g.blockType < 0 || g.blockType > 3) return -1;
    if (g.part2_3Length < 0 || g.part2_3Length > kMaxPart23Length) return -1;
    // Each big-value pair covers 2 lines and each count1 quadruple 4, and together they may not
    // pass the granule's end.
    if (g.bigValues < 0 || g.count1 < 0 || g.bigValues * 2 + g.count1 * 4 > kGranuleLines) return -1;
    if (g.globalGain + 150 < 0 || g.globalGain + 150 > 255) return -1;
    if (g.scalefacCompress < 0 || g.scalefacCompress > 15) return -1;
    if (g.scalefacScale < 0 || g.scalefacScale > 1 || g.count1Table < 0 || g.count1Table > 1) return -1;
    const int regions = g.blockType == 0 ? 3 : 2;
    int32_t pairs = 0;
    for (int r = 0; r < regions; ++r) {
        if (g.tableSelect[r] < 0 || g.tableSelect[r] >= kHuffmanTableCount || g.regionPairs[r] < 0) return -1;
        pairs += g.regionPairs[r];
    }
    // The regions' pairs must add up exactly to bigValues.
    if (pairs != g.bigValues) return -1;
    if (g.blockType == 0) {
        if (g.region0Count < 0 || g.region0Count > 15 || g.region1Count < 0 || g.region1Count > 7) return -1;
    } else {
        for (int w = 0; w < 3; ++w)
            if (g.subblockGain[w] < 0 || g.subblockGain[w] > 7) return -1;
    }
    // Partitions 0 and 1 use the first length from scalefacCompress, 2 and 3 the second; a length
    // of 0 admits only 0, which is also how kNoScalefactor bands are read.
    const int s1 = velmora::l3::kSlen[0][g.scalefacCompress];
    const int s2 = velmora::l3::kSlen[1][g.scalefacCompress];
    int32_t bits = 0;
    int index = 0;
    for (int p = 0; p < 4; ++p) {
        const int len = p < 2 ? s1 : s2;
        const int count = scalefactorPartitionSize(g.blockType, p);
        for (int k = 0; k < count; ++k, ++index) {
            const int32_t v = scalefactorValue(g, index);
            if (v < 0 || v >= (1 << len)) return -1;
        }
        bits += len * count;
    }
    return bits;
}

}  // namespace

int32_t granuleDataBits(const GranuleChannelCoding& g, int sampleRateIndex) {
    if (sampleRateIndex < 0 || sampleRateIndex > 2) return -1;
    const int32_t part2 = checkFieldsAndScalefactors(g);
    if (part2 < 0) return -1;
    // A decoder finds the region boundaries from region0_count and region1_count (or the
    // implied 36 lines with window switching); the recorded region sizes must agree.
    const int bigLines = 2 * g.bigValues;
    if (g.blockType == 0) {
        const int16_t* sfb = sfbLong(sampleRateIndex);
        const int end0 = std::min<int>(sfb[g.region0Count + 1], bigLines);
        // Example: region0Count 7 and region1Count 3 end region 0 at sfb[8] and region 1 at
        // sfb[12], each capped at 2 x bigValues, with the index capped at kLongBands.
        const int end1 = std::min<int>(sfb[std::min(g.region0Count + g.region1Count + 2, kLongBands)], bigLines);
        if (2 * g.regionPairs[0] != end0 || 2 * (g.regionPairs[0] + g.regionPairs[1]) != end1) return -1;
    } else if (2 * g.regionPairs[0] != std::min(36, bigLines)) {
        return -1;
    }
    int32_t q[kGranuleLines];
    bitstreamOrder(g, sampleRateIndex, q);
    int32_t bits = part2;
    int line = 0;
    const int regions = g.blockType == 0 ? 3 : 2;
    for (int r = 0; r < regions; ++r) {
        const int table = g.tableSelect[r];
        const int range = tableRange(table);
        const int end = line + 2 * g.regionPairs[r];
        for (; line < end; line += 2) {
            const int32_t x = std::abs(q[line]), y = std::abs(q[line + 1]);
            if (x > range || y > range) return -1;
            // Table 0 costs no bits but, with range 0, admits only zero pairs.
            if (table != 0) bits += pairBits(table, x, y);
        }
    }
    for (int k = 0; k < g.count1; ++k, line += 4) {
        int index = 0, signs = 0;
        for (int j = 0; j < 4; ++j) {
            const int32_t m = std::abs(q[line + j]);
            if (m > 1) return -1;
            // index holds the four magnitudes as a 4-bit number, first line in the high bit; each
            // nonzero line adds one sign bit.
            index = index * 2 + m;
            signs += m;
        }
        bits += kCount1Length[g.count1Table][index] + signs;
    }
    for (; line < kGranuleLines; ++line)
        if (q[line] != 0) return -1;  // values the record would silently drop
    return bits;
}

void writeGranuleSideInfo(BitBuffer& side, const GranuleChannelCoding& g) {
    side.write(uint32_t(g.part2_3Length), 12);
    side.write(uint32_t(g.bigValues), 9);
    side.write(uint32_t(g.globalGain + 150), 8);
    side.write(uint32_t(g.scalefacCompress), 4);
    // Both branches write 23 bits, so each granule and channel takes 59 bits of side information.
    if (g.blockType != 0) {
        side.write(1, 1);                      // window_switching_flag
        side.write(uint32_t(g.blockType), 2);
        side.write(0, 1);                      // mixed_block_flag: never mixed
        side.write(uint32_t(g.tableSelect[0]), 5);
        side.write(uint32_t(g.tableSelect[1]), 5);
        for (int w = 0; w < 3; ++w) side.write(uint32_t(g.subblockGain[w]), 3);
    } else {
        side.write(0, 1);
        for (int r = 0; r < 3; ++r) side.write(uint32_t(g.tableSelect[r]), 5);
        side.write(uint32_t(g.region0Count), 4);
        side.write(uint32_t(g.region1Count), 3);
    }
    side.write(0, 1);  // preflag: not used
    side.write(uint32_t(g.scalefacScale), 1);
    side.write(uint32_t(g.count1Table), 1);
}

namespace {

// Collects the short fields of the Huffman data (code words, linbits and sign bits) and hands
// them to the bit buffer 32 bits at a time.
class FieldPacker {
public:
    explicit FieldPacker(BitBuffer& out) : out_(out) {}
    ~FieldPacker() { flush(); }
    // Pending bits sit in the low count_ bits of acc_. count_ stays below 32 between calls and n
    // is at most 32, so at most 63 bits are live. Each full word is the 32 bits just above those
    // still pending.
    void put(uint32_t value, int n) {  // n <= 32
        acc_ = (acc_ << n) | (value & ((uint64_t(1) << n) - 1));
        count_ += n;
        if (count_ >= 32) {
            count_ -= 32;
            out_.write(uint32_t(acc_ >> count_), 32);
        }
    }
    void flush() {
        if (count_ > 0) out_.write(uint32_t(acc_), count_);
        count_ = 0;
    }

private:
    BitBuffer& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

}  // namespace

int32_t writeGranuleMainData(BitBuffer& main, const GranuleChannelCoding& g, int sampleRateIndex) {
    const int64_t start = main.bitsWritten();
    {
        FieldPacker out(main);
        int index = 0;
        for (int p = 0; p < 4; ++p) {
            const int len = velmora::l3::kSlen[p < 2 ? 0 : 1][g.scalefacCompress];
            const int count = scalefactorPartitionSize(g.blockType, p);
            for (int k = 0; k < count; ++k, ++index)
                if (len) out.put(uint32_t(scalefactorValue(g, index)), len);
        }

        int32_t q[kGranuleLines];
        bitstreamOrder(g, sampleRateIndex, q);
        int line = 0;
        const int regions = g.blockType == 0 ? 3 : 2;
        for (int r = 0; r < regions; ++r) {
            const int end = line + 2 * g.regionPairs[r];
            if (g.tableSelect[r] == 0) {
                line = end;
                continue;
            }
            const HuffmanCodebook& book = kHuffmanCodebooks[g.tableSelect[r]];
            for (; line < end; line += 2) {
                int32_t x = std::abs(q[line]), y = std::abs(q[line + 1]);
                // Escape tables code larger values as kEscapeValue and send the excess in linbits;
                // the order is code, x linbits, x sign, y linbits, y sign.
                const int32_t xEsc = std::min<int32_t>(x, kEscapeValue), yEsc = std::min<int32_t>(y, kEscapeValue);
                const int cx = book.linbits ? xEsc : x, cy = book.linbits ? yEsc : y;
                out.put(book.code[cx * book.width + cy], book.length[cx * book.width + cy]);
                if (book.linbits && x >= kEscapeValue) out.put(uint32_t(x - kEscapeValue), book.linbits);
                if (x) out.put(q[line] < 0, 1);
                if (book.linbits && y >= kEscapeValue) out.put(uint32_t(y - kEscapeValue), book.linbits);
                if (y) out.put(q[line + 1] < 0, 1);
            }
        }
        for (int k = 0; k < g.count1; ++k, line += 4) {
            int index = 0;
            // The count1 code is chosen by which four lines are nonzero; signs of the nonzero
            // lines follow.
            for (int j = 0; j < 4; ++j) index = index * 2 + (q[line + j] != 0);
            out.put(kCount1Code[g.count1Table][index], kCount1Length[g.count1Table][index]);
            for (int j = 0; j < 4; ++j)
                if (q[line + j]) out.put(q[line + j] < 0, 1);
        }
    }
    const int32_t dataBits = int32_t(main.bitsWritten() - start);
    // Bits of part2_3Length beyond the coded data, the stuffing the frame writer added, are
    // written as ones.
    main.fill(true, g.part2_3Length - dataBits);
    return dataBits;
}

}  // namespace mp3

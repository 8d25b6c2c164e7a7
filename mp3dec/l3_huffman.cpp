#include "l3_huffman.h"

#include <string.h>

#include "huffman_codebooks.h"
#include "l3_tables.h"

namespace velmora::l3 {
namespace {

// Count1 table A of ISO/IEC 11172-3 Table B.7 as a 6-bit lookup: (length << 4) | vwxy.
struct Count1Lookup {
    uint8_t entry[64];
};
constexpr Count1Lookup makeCount1A() {
    // Code word and length for vwxy = 0..15.
    constexpr uint8_t codes[16] = {1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1};
    constexpr uint8_t lengths[16] = {1, 4, 4, 5, 4, 6, 5, 6, 4, 5, 5, 6, 5, 6, 6, 6};
    Count1Lookup t{};
    for (int v = 0; v < 16; ++v) {
        const int shift = 6 - lengths[v];
        for (int k = 0; k < (1 << shift); ++k) t.entry[(codes[v] << shift) + k] = uint8_t((lengths[v] << 4) | v);
    }
    return t;
}
constexpr Count1Lookup kCount1A = makeCount1A();

// Magnitude^(4/3) * scale with the sign bit that follows a nonzero magnitude. Signs are random:
// taken without branches.
inline float signedLine(BitReader& br, int32_t magnitude, const float* pow43, float scale) {
    const uint32_t nonzero = magnitude != 0;
    const uint32_t sign = br.peek(1) & nonzero;
    br.skip(int(nonzero));
    uint32_t bits;
    const float v = pow43[magnitude] * scale;
    memcpy(&bits, &v, 4);
    bits ^= sign << 31;
    float out;
    memcpy(&out, &bits, 4);
    return out;
}

}  // namespace

int32_t decodeHuffman(BitReader& br, int32_t endBit, const GranuleChannel& g, const FrameHeader& header,
                      const ScaleRun* runs, float* xr) {
    const float* pow43 = derivedTables().pow43;
    const ScaleRun* run = runs;
    const SfbTable& sfb = sfbTable(header.sampleRateIndex);
    const int32_t bigEnd = g.bigValues * 2 < kGranuleLines ? g.bigValues * 2 : kGranuleLines;
    int32_t region1, region2;
    if (g.windowSwitching) {
        region1 = (g.blockType == 2 && !g.mixedBlock) ? sfb.shortEdge[3] * 3 : sfb.longEdge[8];
        region2 = kGranuleLines;
    } else {
        const int32_t a = g.region0Count + 1;
        const int32_t b = g.region0Count + g.region1Count + 2;
        region1 = sfb.longEdge[a < kLongBands ? a : kLongBands];
        region2 = sfb.longEdge[b < kLongBands ? b : kLongBands];
    }
    if (region1 > bigEnd) region1 = bigEnd;
    if (region2 > bigEnd) region2 = bigEnd;
    if (region2 < region1) region2 = region1;
    const int32_t regionEnd[3] = {region1, region2, bigEnd};

    int32_t i = 0;
    bool overrun = false;
    for (int r = 0; r < 3 && !overrun; ++r) {
        const int32_t end = regionEnd[r];
        const HuffTable& tab = kHuffTables[g.tableSelect[r] & 31];
        if (tab.rootBits == 0) {
            for (; i < end; ++i) xr[i] = 0.0f;
            continue;
        }
        const int linbits = tab.linbits;
        for (; i < end; i += 2) {
            // Band widths are even: a pair never straddles two runs.
            while (i >= run->end) ++run;
            const float scale = run->scale;
            br.refill();
            if (br.position() >= endBit) {
                overrun = true;
                break;
            }
            // A pair takes at most 19 code bits and 2 x (13 linbits + sign): within one refill.
            const uint16_t* level = kHuffPool + tab.offset;
            int bits = tab.rootBits;
            uint32_t e = level[br.peek(bits)];
            while (e & 0x8000u) {
                br.skip(bits);
                level += e & 0x7FFu;
                bits = int((e >> 11) & 15u);
                e = level[br.peek(bits)];
            }
            br.skip(int(e >> 8));
            int32_t x = int32_t((e >> 4) & 15u);
            int32_t y = int32_t(e & 15u);
            if (linbits) {
                if (x == 15) {
                    x += int32_t(br.peek(linbits));
                    br.skip(linbits);
                }
                xr[i] = signedLine(br, x, pow43, scale);
                if (y == 15) {
                    y += int32_t(br.peek(linbits));
                    br.skip(linbits);
                }
                xr[i + 1] = signedLine(br, y, pow43, scale);
            } else {
                xr[i] = signedLine(br, x, pow43, scale);
                xr[i + 1] = signedLine(br, y, pow43, scale);
            }
        }
    }
    if (overrun) {
        memset(xr + i, 0, sizeof(float) * size_t(kGranuleLines - i));
        return i;
    }
    // Count1 region: quadruples until the granule's bits are used up. A quadruple that runs past
    // the end was not sent (the encoder's last code word ends exactly there): it is discarded.
    while (i + 4 <= kGranuleLines) {
        br.refill();
        const int32_t start = br.position();
        if (start >= endBit) break;
        uint32_t v;
        if (g.count1Table == 0) {
            const uint32_t e = kCount1A.entry[br.peek(6)];
            br.skip(int(e >> 4));
            v = e & 15u;
        } else {
            v = 15u - br.peek(4);  // table B: the four bits inverted
            br.skip(4);
        }
        float line[4];
        for (int k = 0; k < 4; ++k) {
            while (i + k >= run->end) ++run;
            line[k] = signedLine(br, int32_t((v >> (3 - k)) & 1u), pow43, run->scale);
        }
        if (br.position() > endBit) break;
        for (int k = 0; k < 4; ++k) xr[i + k] = line[k];
        i += 4;
    }
    // big_values may end in the middle of a quadruple's place; the last lines stay zero.
    const int32_t coded = i;
    if (i < kGranuleLines) memset(xr + i, 0, sizeof(float) * size_t(kGranuleLines - i));
    return coded;
}

}  // namespace velmora::l3

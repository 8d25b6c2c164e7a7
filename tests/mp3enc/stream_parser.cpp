// Test-side Layer III stream reader; see stream_parser.h.
#include "stream_parser.h"

#include <algorithm>

#include "crc16.h"
#include "frame_header.h"
#include "huffman_codebooks.h"
#include "scalefactor_bands.h"

namespace mp3test {

namespace {

// Binary decoding tree: node children, leaves hold a symbol.
struct Tree {
    // A child index of -1 marks an absent branch; a symbol of -1 marks an interior node.
    struct Node { int child[2] = {-1, -1}; int symbol = -1; };
    // The tree starts with only the root at index 0.
    std::vector<Node> nodes = std::vector<Node>(1);
    // add walks the code from its most significant bit and creates nodes as needed. For example,
    // code 101 with length 3 goes right, left, right from the root, and codes with a shared prefix
    // reuse the same nodes.
    void add(uint32_t code, int length, int symbol) {
        int n = 0;
        for (int i = length - 1; i >= 0; --i) {
            const int bit = (code >> i) & 1;
            if (nodes[size_t(n)].child[bit] < 0) {
                // The index is taken before emplace_back because the new node lands at
                // nodes.size(). The walk holds indices, not references, because emplace_back may
                // reallocate.
                nodes[size_t(n)].child[bit] = int(nodes.size());
                nodes.emplace_back();
            }
            n = nodes[size_t(n)].child[bit];
        }
        nodes[size_t(n)].symbol = symbol;
    }
};

// Each pair table stores symbols as x * 16 + y, and width and linbits are copied per table for
// readHuffman.
struct Trees {
    Tree pair[32];  // symbol x * 16 + y
    int width[32] = {}, linbits[32] = {};
    Tree quadA;
    Trees() {
        for (int t = 0; t < 32; ++t) {
            const velmora::l3::HuffmanCodebook& b = velmora::l3::kHuffmanCodebooks[t];
            width[t] = b.width;
            linbits[t] = b.linbits;
            // A table of width 0 adds no codes and keeps only its root; readHuffman rejects such a
            // table when it is selected.
            for (int x = 0; x < b.width; ++x)
                for (int y = 0; y < b.width; ++y)
                    pair[t].add(b.code[x * b.width + y], b.length[x * b.width + y], x * 16 + y);
        }
        // Only count1 table 0 gets a tree, because readHuffman reads the other count1 table as
        // four raw bits.
        for (int i = 0; i < 16; ++i) quadA.add(velmora::l3::kCount1Code[0][i], velmora::l3::kCount1Length[0][i], i);
    }
};
// The function-local static builds all the trees once, on first use.
const Trees& trees() {
    static const Trees t;
    return t;
}

// This is a bit cursor over data, reading most significant bit first, with pos counted in bits.
struct Reader {
    const std::vector<uint8_t>& data;
    int64_t pos;
    bool past = false;  // read beyond the data
    // Past the end it returns 0, sets past and still advances pos, so callers finish their reads
    // and check past afterwards.
    int bit() {
        if ((pos >> 3) >= int64_t(data.size())) {
            past = true;
            ++pos;
            return 0;
        }
        // Bit 0 of a byte is its top bit: pos 10 reads byte 1 shifted right by 5.
        const int b = (data[size_t(pos >> 3)] >> (7 - (pos & 7))) & 1;
        ++pos;
        return b;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | uint32_t(bit());
        return v;
    }
    // symbol returns -1 when a branch is missing or the read ran past the data.
    int symbol(const Tree& t) {
        int n = 0;
        while (t.nodes[size_t(n)].symbol < 0) {
            n = t.nodes[size_t(n)].child[bit()];
            if (n < 0 || past) return -1;
        }
        return t.nodes[size_t(n)].symbol;
    }
};


// Each row, indexed by scalefacCompress, gives the bit widths of the first and second scalefactor
// groups.
constexpr int kSlen[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                              {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};

void readScalefactors(Reader& r, ParsedGranule& g, const ParsedGranule* previous, const int scfsi[4]) {
    const int s1 = kSlen[g.scalefacCompress][0], s2 = kSlen[g.scalefacCompress][1];
    const int64_t start = r.pos;
    // Short blocks have 36 scalefactors: the first 18 use s1 bits and the rest use s2 bits.
    if (g.blockType == 2 && g.windowSwitching) {
        for (int i = 0; i < 36; ++i) g.scalefac[i] = int(r.bits(i < 18 ? s1 : s2));
    } else {
        // Long blocks use four groups covering bands 0-5, 6-10, 11-15 and 16-20; the first two
        // groups use s1 bits. When a group's scfsi bit is set, it copies granule 0's values and
        // reads nothing.
        static constexpr int kGroup[5] = {0, 6, 11, 16, 21};
        for (int grp = 0; grp < 4; ++grp)
            for (int b = kGroup[grp]; b < kGroup[grp + 1]; ++b)
                g.scalefac[b] = previous && scfsi[grp] ? previous->scalefac[b] : int(r.bits(grp < 2 ? s1 : s2));
    }
    // Only bits actually read are counted, so shared groups cost zero.
    g.part2Bits = int(r.pos - start);
}

void readHuffman(Reader& r, ParsedGranule& g, int sr) {
    const Trees& tr = trees();
    const int64_t start = r.pos;
    // Part 2 and part 3 together end part2_3Length bits after the granule's start.
    const int64_t end = g.startBit + g.part2_3Length;
    int region1, region2;
    if (g.windowSwitching) {
        region1 = 36;
        region2 = 576;
    } else {
        // Otherwise the region bounds come from the long band edges: for example, region0Count 7
        // and region1Count 3 put region 1 at edge 8 and region 2 at edge 12, clamped to edge 22.
        const int16_t* edges = velmora::l3::sfbTable(sr).longEdge;
        region1 = edges[g.region0Count + 1];
        region2 = edges[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    // bigValues counts pairs, so the lines are capped at 576; a count above 288 is flagged as an
    // error but still decoded up to that cap.
    const int big = std::min(g.bigValues * 2, 576);
    if (g.bigValues > 288) g.error = true;
    for (int i = 0; i < big; i += 2) {
        // The pair's first line picks its region and so its table.
        const int t = g.tableSelect[i < region1 ? 0 : i < region2 ? 1 : 2];
        int x = 0, y = 0;
        // Table 0 reads no bits and leaves the pair zero.
        if (t != 0) {
            if (tr.width[t] == 0) { g.error = true; return; }
            const int s = r.symbol(tr.pair[t]);
            if (s < 0) { g.error = true; return; }
            x = s / 16;
            y = s % 16;
            const int lb = tr.linbits[t];
            // With linbits, a 15 is extended by raw bits before the sign: 4 linbits holding 3 give
            // 18. Only a nonzero value reads a sign bit.
            if (lb && x == 15) x += int(r.bits(lb));
            if (x && r.bit()) x = -x;
            if (lb && y == 15) y += int(r.bits(lb));
            if (y && r.bit()) y = -y;
        }
        g.values[i] = x;
        g.values[i + 1] = y;
    }
    g.bigValueBits = int(r.pos - start);
    // An error is raised when the big values alone overrun the granule's end.
    if (r.pos > end) { g.error = true; return; }
    int line = big;
    while (r.pos < end && line < 576) {
        int q;
        // Count1 table 1 stores the quad inverted: raw bits 1111 give q = 0.
        if (g.count1Table) q = 15 - int(r.bits(4));
        else q = r.symbol(tr.quadA);
        if (q < 0) { g.error = true; return; }
        // The bits of q, top bit first, give the magnitudes of the four lines.
        int v[4] = {(q >> 3) & 1, (q >> 2) & 1, (q >> 1) & 1, q & 1};
        for (int& s : v)
            if (s && r.bit()) s = -1;
        if (r.pos > end) {  // cut by part2_3_length: discarded as decoders do
            g.count1Overrun = true;
            break;
        }
        for (int j = 0; j < 4 && line + j < 576; ++j) g.values[line + j] = v[j];
        line += 4;
        ++g.count1Quads;
    }
}

}  // namespace

// A first pass reads every header and its side info and appends each frame's slot to mainData. A
// second pass decodes the main data, because main_data_begin can reach back into earlier frames'
// slots.
ParsedStream parseStream(const std::vector<uint8_t>& bytes) {
    ParsedStream s;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Parsing stops at the first header-level error, and the frames read so far are kept.
        if (bytes.size() - pos < 4) { s.error = "truncated header at " + std::to_string(pos); break; }
        const uint8_t* h = &bytes[pos];
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA) { s.error = "no Layer III sync at " + std::to_string(pos); break; }
        ParsedFrame f;
        f.offset = int64_t(pos);
        f.protectedByCrc = (h[1] & 1) == 0;
        f.bitrateIndex = h[2] >> 4;
        f.sampleRateIndex = (h[2] >> 2) & 3;
        f.padding = (h[2] >> 1) & 1;
        f.privateBit = h[2] & 1;
        f.mode = h[3] >> 6;
        f.modeExtension = (h[3] >> 4) & 3;
        f.copyright = (h[3] >> 3) & 1;
        f.original = (h[3] >> 2) & 1;
        f.emphasis = h[3] & 3;
        velmora::l3::FrameHeader header;
        if (!velmora::l3::parseFrameHeader(velmora::l3::readBigEndian32(h), &header)) {
            s.error = "bad header at " + std::to_string(pos);
            break;
        }
        f.size = header.frameBytes;
        f.channels = header.channels;
        // The side bytes are the 4 header bytes, 2 CRC bytes when protected, and the side
        // information.
        f.sideBytes = 4 + (f.protectedByCrc ? 2 : 0) + header.sideInfoBytes;
        if (pos + size_t(f.size) > bytes.size()) { s.error = "truncated frame at " + std::to_string(pos); break; }
        // Unprotected frames leave crcOk at its default.
        if (f.protectedByCrc) f.crcOk = velmora::l3::frameCrcMatches(h, header.sideInfoBytes);
        // The side info starts right after the header and the CRC, and the Reader's position is
        // counted in bits.
        Reader r{bytes, int64_t(pos + 4 + (f.protectedByCrc ? 2 : 0)) * 8};
        f.mainDataBegin = int(r.bits(9));
        // Private bits take 3 bits in stereo and 5 in mono.
        f.privateBits = int(r.bits(f.channels == 2 ? 3 : 5));
        for (int ch = 0; ch < f.channels; ++ch) f.scfsi[ch] = int(r.bits(4));
        for (int g = 0; g < 2; ++g)
            for (int ch = 0; ch < f.channels; ++ch) {
                ParsedGranule& gr = f.gr[g][ch];
                gr.part2_3Length = int(r.bits(12));
                gr.bigValues = int(r.bits(9));
                gr.globalGain = int(r.bits(8));
                gr.scalefacCompress = int(r.bits(4));
                gr.windowSwitching = int(r.bits(1));
                if (gr.windowSwitching) {
                    gr.blockType = int(r.bits(2));
                    gr.mixedBlock = int(r.bits(1));
                    for (int k = 0; k < 2; ++k) gr.tableSelect[k] = int(r.bits(5));
                    for (int w = 0; w < 3; ++w) gr.subblockGain[w] = int(r.bits(3));
                    // These region counts are kept only as record, since readHuffman fixes the
                    // regions itself when windowSwitching is set.
                    gr.region0Count = gr.blockType == 2 ? 8 : 7;
                    gr.region1Count = 36;
                } else {
                    for (int k = 0; k < 3; ++k) gr.tableSelect[k] = int(r.bits(5));
                    gr.region0Count = int(r.bits(4));
                    gr.region1Count = int(r.bits(3));
                }
                gr.preflag = int(r.bits(1));
                gr.scalefacScale = int(r.bits(1));
                gr.count1Table = int(r.bits(1));
            }
        // slotStart is the byte offset of this frame's slot within mainData.
        f.slotStart = int64_t(s.mainData.size());
        s.mainData.insert(s.mainData.end(), bytes.begin() + int64_t(pos) + f.sideBytes, bytes.begin() + int64_t(pos) + f.size);
        // Main data starts main_data_begin bytes before the slot: slotStart 1000 with begin 120
        // gives 880.
        f.mainStart = f.slotStart - f.mainDataBegin;
        // Only the first error message is kept, and the frame is still recorded.
        if (f.mainStart < 0 && s.error.empty())
            s.error = "main_data_begin before the stream start in frame " + std::to_string(s.frames.size());
        s.frames.push_back(f);
        pos += size_t(f.size);
    }

    // Main data of every frame, now that all slots are known.
    for (size_t i = 0; i < s.frames.size(); ++i) {
        ParsedFrame& f = s.frames[i];
        // Frames whose main data would start before the stream are not decoded.
        if (f.mainStart < 0) continue;
        int64_t bit = f.mainStart * 8;
        for (int g = 0; g < 2; ++g)
            for (int ch = 0; ch < f.channels; ++ch) {
                ParsedGranule& gr = f.gr[g][ch];
                gr.startBit = bit;
                // Mixed blocks are marked as errors, so Huffman decoding is skipped for them.
                if (gr.mixedBlock) gr.error = true;
                Reader r{s.mainData, bit};
                int share[4] = {0, 0, 0, 0};  // scfsi applies to granule 1 only
                // The scfsi bits are read top bit first, so group 0 takes bit 3.
                for (int k = 0; k < 4 && g == 1; ++k) share[k] = (f.scfsi[ch] >> (3 - k)) & 1;
                readScalefactors(r, gr, g == 1 ? &f.gr[0][ch] : nullptr, share);
                if (!gr.error) readHuffman(r, gr, f.sampleRateIndex);
                // Reading past mainData marks the granule undecodable.
                if (r.past) gr.error = true;
                if (gr.error && s.error.empty())
                    s.error = "undecodable granule " + std::to_string(g) + "/" + std::to_string(ch) + " in frame " +
                              std::to_string(i);
                // The next granule starts part2_3Length bits on, whatever was actually consumed.
                bit += gr.part2_3Length;
            }
        f.audioEndBit = bit;
        // Ancillary bytes run from the byte after the audio up to the next frame's main-data
        // start, or to the end of mainData for the last frame.
        const int64_t ancStart = (bit + 7) / 8;
        const int64_t ancEnd = i + 1 < s.frames.size() ? s.frames[i + 1].mainStart : int64_t(s.mainData.size());
        if (ancEnd < ancStart) {
            if (s.error.empty()) s.error = "audio data of frame " + std::to_string(i) + " runs into the next frame's";
        } else if (ancEnd <= int64_t(s.mainData.size())) {
            f.ancillary.assign(s.mainData.begin() + ancStart, s.mainData.begin() + ancEnd);
        }
        // A frame's audio must end within its own slot, even when its main data began in earlier
        // slots.
        if (f.audioEndBit > (f.slotStart + f.size - f.sideBytes) * 8 && s.error.empty())
            s.error = "audio data of frame " + std::to_string(i) + " beyond its own slot";
    }
    return s;
}

}  // namespace mp3test

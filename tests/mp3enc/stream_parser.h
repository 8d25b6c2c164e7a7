// An MPEG-1 Layer III stream reader for tests, written apart from the encoder: it walks every
// frame, reads header and side information, rebuilds the main-data stream from the
// main_data_begin back pointers, Huffman-decodes each granule with decoding trees built from
// the code tables, and finds each frame's ancillary bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mp3test {

struct ParsedGranule {
    // Side information.
    int part2_3Length = 0, bigValues = 0, globalGain = 0, scalefacCompress = 0;
    int windowSwitching = 0, blockType = 0, mixedBlock = 0;
    int tableSelect[3] = {0, 0, 0}, subblockGain[3] = {0, 0, 0};
    int region0Count = 0, region1Count = 0, preflag = 0, scalefacScale = 0, count1Table = 0;
    // Main data.
    int64_t startBit = 0;        // in ParsedStream::mainData
    int scalefac[39] = {};       // long: 0..20; short: band * 3 + window (bands 0..11)
    int part2Bits = 0;           // scalefactor bits read
    int bigValueBits = 0;        // bits of the big-value pairs
    int count1Quads = 0;         // quadruples decoded inside part2_3_length (fill included)
    bool count1Overrun = false;  // the last quadruple ran past part2_3_length (discarded)
    bool error = false;          // undecodable data or big values beyond part2_3_length
    int32_t values[576] = {};    // decoded quantised values in bitstream order
};

struct ParsedFrame {
    int64_t offset = 0;          // of the header in the byte stream
    int size = 0;                // bytes
    int bitrateIndex = 0, sampleRateIndex = 0, padding = 0, privateBit = 0, mode = 0,
        modeExtension = 0, copyright = 0, original = 0, emphasis = 0;
    bool protectedByCrc = false;
    bool crcOk = true;
    int mainDataBegin = 0, privateBits = 0;
    int scfsi[2] = {0, 0};
    int channels = 2;
    int sideBytes = 0;           // header + CRC + side information
    ParsedGranule gr[2][2];
    int64_t mainStart = 0;       // byte in mainData where this frame's main data begins
    int64_t slotStart = 0;       // byte in mainData where this frame's own slot begins
    int64_t audioEndBit = 0;     // mainStart * 8 + all part2_3_length
    std::vector<uint8_t> ancillary;  // from the byte boundary after audioEndBit to the next frame's mainStart
};

struct ParsedStream {
    std::vector<ParsedFrame> frames;
    std::vector<uint8_t> mainData;  // every frame's slot, concatenated
    std::string error;              // first structural problem, empty when none
    bool ok() const { return error.empty(); }
    int bitAt(int64_t bit) const { return (mainData[size_t(bit >> 3)] >> (7 - (bit & 7))) & 1; }
};

// Parses a whole stream of consecutive frames (no tags). Frames that reference main data
// before the stream start, or whose audio data runs into the next frame's, are reported.
ParsedStream parseStream(const std::vector<uint8_t>& bytes);

}  // namespace mp3test

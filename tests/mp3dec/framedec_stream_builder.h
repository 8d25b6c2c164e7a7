// A tiny hand-made Layer III stream writer for the frame decoder's tests: valid headers and
// side information (optionally with a CRC), chosen main_data_begin and part2_3_length values,
// and main-data slots filled with known bytes, so that the ancillary bytes of every frame are
// known exactly.
#pragma once
#include <stdint.h>

#include <vector>

#include "crc16.h"
#include "frame_header.h"

namespace framedec_test {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

struct StreamParams {
    bool lsf = false;          // MPEG-2 lower sampling rate instead of MPEG-1
    int rateIndex = 1;         // 48000 Hz (MPEG-1) / 24000 Hz (MPEG-2): no padding needed
    int bitrateIndex = 9;      // 128 kbit/s (MPEG-1), 80 kbit/s (MPEG-2)
    bool mono = false;
    bool crc = false;
    int layerBits = 1;         // 1 = Layer III, 2 = Layer II, 3 = Layer I
};

struct TestFrame {
    int mainDataBegin = 0;
    int part23Length = 0;      // for every granule and channel
    int bigValues = 0;         // of the first granule and channel
    int globalGain = 150;
    int switchedBlockType = -1;  // >= 0: window switching with this block type (first granule, channel 0)
    bool corruptCrc = false;
};

inline uint32_t headerWord(const StreamParams& p) {
    return 0xFFE00000u | (uint32_t(p.lsf ? 2 : 3) << 19) | (uint32_t(p.layerBits) << 17) | (uint32_t(p.crc ? 0 : 1) << 16) |
           (uint32_t(p.bitrateIndex) << 12) | (uint32_t(p.rateIndex) << 10) | (uint32_t(p.mono ? 3 : 0) << 6);
}

// Frame length (no padding) and side-information size from the header, read as the library reads it.
inline velmora::l3::FrameHeader parsedHeader(const StreamParams& p) {
    velmora::l3::FrameHeader h;
    velmora::l3::parseFrameHeader(headerWord(p), &h);
    return h;
}
inline int frameBytes(const StreamParams& p) { return parsedHeader(p).frameBytes; }
inline int sideInfoBytes(const StreamParams& p) { return p.lsf ? (p.mono ? 9 : 17) : (p.mono ? 17 : 32); }
inline int slotBytes(const StreamParams& p) { return frameBytes(p) - 4 - (p.crc ? 2 : 0) - sideInfoBytes(p); }

inline uint16_t crc16(const std::vector<uint8_t>& bytes) {
    return velmora::l3::crc16Update(0xFFFF, bytes.data(), int32_t(bytes.size()));
}

// Appends one frame; its main-data slot is `slot` (slotBytes(p) bytes).
inline void appendFrame(std::vector<uint8_t>& out, const StreamParams& p, const TestFrame& f,
                        const std::vector<uint8_t>& slot) {
    const uint32_t h = headerWord(p);
    const int channels = p.mono ? 1 : 2;
    BitWriter si;
    si.put(uint32_t(f.mainDataBegin), p.lsf ? 8 : 9);
    si.put(0, p.lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
    if (!p.lsf) si.put(0, 4 * channels);
    for (int gr = 0; gr < (p.lsf ? 1 : 2); ++gr)
        for (int ch = 0; ch < channels; ++ch) {
            si.put(uint32_t(f.part23Length), 12);
            si.put(gr == 0 && ch == 0 ? uint32_t(f.bigValues) : 0u, 9);
            si.put(uint32_t(f.globalGain), 8);
            si.put(0, p.lsf ? 9 : 4);       // scalefac_compress
            if (gr == 0 && ch == 0 && f.switchedBlockType >= 0) {
                si.put(1, 1);               // window switching
                si.put(uint32_t(f.switchedBlockType), 2);
                si.put(0, 1 + 10 + 9);      // mixed flag, table_select, subblock gains
            } else {
                si.put(0, 1);               // window switching
                si.put(0, 15);              // table_select
                si.put(0, 4 + 3);           // region counts
            }
            if (!p.lsf) si.put(0, 1);       // preflag
            si.put(0, 2);                   // scalefac_scale, count1table
        }
    const std::vector<uint8_t>& sideInfo = si.bytes();
    const size_t start = out.size();
    out.push_back(uint8_t(h >> 24));
    out.push_back(uint8_t(h >> 16));
    out.push_back(uint8_t(h >> 8));
    out.push_back(uint8_t(h));
    if (p.crc) {
        std::vector<uint8_t> covered = {uint8_t(h >> 8), uint8_t(h)};
        covered.insert(covered.end(), sideInfo.begin(), sideInfo.end());
        uint16_t crc = crc16(covered);
        if (f.corruptCrc) crc ^= 0x0101;
        out.push_back(uint8_t(crc >> 8));
        out.push_back(uint8_t(crc));
    }
    out.insert(out.end(), sideInfo.begin(), sideInfo.end());
    out.insert(out.end(), slot.begin(), slot.end());
    out.resize(start + size_t(frameBytes(p)), 0);
}

// A stream of `frames`, slots filled with a pattern that differs from byte to byte and frame to
// frame; `mainData` receives the concatenated slots (the main-data stream).
inline std::vector<uint8_t> buildStream(const StreamParams& p, const std::vector<TestFrame>& frames,
                                        std::vector<uint8_t>* mainData = nullptr) {
    std::vector<uint8_t> out;
    for (size_t n = 0; n < frames.size(); ++n) {
        std::vector<uint8_t> slot(size_t(slotBytes(p)));
        for (size_t i = 0; i < slot.size(); ++i) slot[i] = uint8_t(n * 37 + i * 7 + 1);
        if (mainData) mainData->insert(mainData->end(), slot.begin(), slot.end());
        appendFrame(out, p, frames[n], slot);
    }
    return out;
}

}  // namespace framedec_test

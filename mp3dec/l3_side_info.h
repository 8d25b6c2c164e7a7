// Layer III side information (ISO/IEC 11172-3 2.4.1.7, ISO/IEC 13818-3 2.4.1.7) and its reader.
#pragma once
#include <stdint.h>

#include "frame_header.h"

namespace velmora::l3 {

struct GranuleChannel {
    int32_t part23Length = 0;   // bits of scalefactors and Huffman data, as transmitted
    int32_t bigValues = 0;      // pairs
    int32_t globalGain = 0;
    int32_t scalefacCompress = 0;
    int32_t windowSwitching = 0;
    int32_t blockType = 0;      // 0 normal, 1 start, 2 short, 3 stop
    int32_t mixedBlock = 0;
    int32_t tableSelect[3] = {0, 0, 0};
    int32_t subblockGain[3] = {0, 0, 0};
    int32_t region0Count = 0;
    int32_t region1Count = 0;
    int32_t preflag = 0;
    int32_t scalefacScale = 0;
    int32_t count1Table = 0;
    // Set for a granule whose side information cannot be right (big_values above 288, window
    // switching with block type 0): it decodes as silence, while its part2_3_length still
    // positions the granules after it.
    bool empty = false;
};

struct SideInfo {
    int32_t mainDataBegin = 0;   // bytes back from this frame's main data slot
    int32_t scfsi[2][4] = {};
    GranuleChannel gr[2][2];
};

// Reads the side information that follows the header (and the CRC word) in `bytes`, which holds
// header.sideInfoBytes bytes.
void readSideInfo(const uint8_t* bytes, const FrameHeader& header, SideInfo* out);

}  // namespace velmora::l3

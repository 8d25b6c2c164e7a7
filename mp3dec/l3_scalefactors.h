// Layer III scalefactors: MPEG-1 coding with scfsi reuse (ISO/IEC 11172-3 2.4.2.7) and the
// MPEG-2 coding of the lower sampling rates with its intensity-position limits
// (ISO/IEC 13818-3 2.4.3.2).
#pragma once
#include <stdint.h>

#include "bit_reader.h"
#include "frame_header.h"
#include "l3_side_info.h"
#include "l3_tables.h"

namespace velmora::l3 {

struct Scalefactors {
    uint8_t longSf[kLongBands];
    uint8_t shortSf[kShortBands][3];
    // MPEG-2 intensity stereo: the position value that marks a band as not intensity coded.
    uint8_t longIllegal[kLongBands];
    uint8_t shortIllegal[kShortBands][3];
};

// Reads the scalefactors of one granule and channel from the main data. `granule` 1 of an
// MPEG-1 frame reuses the bands that scfsi marks from `sf` as it stands.
void readScalefactors(BitReader& br, const FrameHeader& header, const SideInfo& si, int32_t granule,
                      int32_t channel, GranuleChannel& g, Scalefactors& sf);

}  // namespace velmora::l3

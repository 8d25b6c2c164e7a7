// Layer III requantisation gains: 2^(global_gain - 210 - 8 subblock_gain - scalefactors)/4 per
// scalefactor band and window (ISO/IEC 11172-3 2.4.3.4.7), laid out as runs of lines in the
// order the Huffman data codes them, so that lines are requantised as they are decoded.
#pragma once
#include <stdint.h>

#include "l3_scalefactors.h"
#include "l3_side_info.h"
#include "l3_tables.h"

namespace velmora::l3 {

// Lines from 36 on of a mixed block are short-block lines.
constexpr int32_t kMixedSwitchLine = 36;

struct ScaleRun {
    int32_t end;  // first line after the run
    float scale;
};
// 22 long bands, or up to 8 long bands and 3 windows of 13 short bands.
constexpr int32_t kMaxScaleRuns = 48;

// Fills runs covering lines 0..575 in coded order; returns the count.
int32_t buildScaleRuns(const GranuleChannel& g, const Scalefactors& sf, const SfbTable& sfb, ScaleRun* runs);

}  // namespace velmora::l3

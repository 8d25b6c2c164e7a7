// Joint stereo of Layer III: middle/side (ISO/IEC 11172-3 2.4.3.4.9.2) and intensity stereo,
// MPEG-1 (2.4.3.4.9.3) and the lower sampling rates (ISO/IEC 13818-3 2.4.3.2).
#pragma once
#include <stdint.h>

#include "frame_header.h"
#include "l3_scalefactors.h"
#include "l3_side_info.h"
#include "l3_tables.h"

namespace velmora::l3 {

// Turns the coded channel pair xr[0], xr[1] (576 lines each) into left and right. `codedEnd`
// bounds the nonzero lines of each channel and is raised where intensity fills the right one.
// `right` and `rightSf` are the second channel's side information and scalefactors (which carry
// the intensity positions).
void processJointStereo(float* left, float* right, int32_t codedEnd[2], const FrameHeader& header,
                        const GranuleChannel& rightGranule, const Scalefactors& rightSf, const SfbTable& sfb);

}  // namespace velmora::l3

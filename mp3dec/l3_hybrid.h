// The hybrid synthesis of Layer III: short-block reordering, alias reduction, IMDCT with the
// block-type windows and overlap-add, frequency inversion (ISO/IEC 11172-3 2.4.3.4.10).
#pragma once
#include <stdint.h>

#include "l3_side_info.h"
#include "l3_tables.h"

namespace velmora::l3 {

struct HybridState {
    float overlap[18][kSubbands];  // second IMDCT halves, time slot by subband
};

// y[n] = sum_k x[k] cos(pi/72 (2n+1)(2k+1)), n, k = 0..17 (exposed for its test).
void dct4x18(const float* x, float* y);

// xr[576] (modified in place) becomes out[18][32]: 18 time slots of 32 subband samples.
// Lines at or past `codedEnd` must be zero.
void hybridSynthesis(float* xr, int32_t codedEnd, const GranuleChannel& g, const SfbTable& sfb,
                     HybridState& state, float out[18][kSubbands]);

}  // namespace velmora::l3

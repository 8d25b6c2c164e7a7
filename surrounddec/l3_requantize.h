// Layer III requantisation: |q|^(4/3) scaled by the global gain, subblock gains and
// scalefactors (ISO/IEC 11172-3 2.4.3.4.7).
#pragma once
#include <stdint.h>

#include "l3_scalefactors.h"
#include "l3_side_info.h"
#include "l3_tables.h"

namespace velmora::l3 {

// Lines from 36 on of a mixed block are short-block lines.
constexpr int32_t kMixedSwitchLine = 36;

// xr[576] from q[576]; lines at or past `codedEnd` are zero.
void requantize(const int32_t* q, int32_t codedEnd, const GranuleChannel& g, const Scalefactors& sf,
                const SfbTable& sfb, float* xr);

}  // namespace velmora::l3

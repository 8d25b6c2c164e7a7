// Scalefactor band boundaries in spectral lines (ISO/IEC 11172-3, Table B.8): 22 long bands (23
// edges) and 13 short bands (14 edges, per window), from the one table of layer3/. Index: the
// header's sampling_frequency index (0 = 44100 Hz, 1 = 48000 Hz, 2 = 32000 Hz).
#pragma once
#include <stdint.h>

#include "scalefactor_bands.h"

namespace mp3 {

constexpr int kLongBands = velmora::l3::kLongBands;
constexpr int kShortBands = velmora::l3::kShortBands;

inline const int16_t* sfbLong(int sampleRateIndex) { return velmora::l3::sfbTable(sampleRateIndex).longEdge; }
inline const int16_t* sfbShort(int sampleRateIndex) { return velmora::l3::sfbTable(sampleRateIndex).shortEdge; }

}  // namespace mp3

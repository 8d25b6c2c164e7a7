// The cue bands of the side information: 2-ERB bands from 200 Hz over the 513 bins of a
// 1024-point transform. Encoder (level differences, coherence) and decoder (synthesis partitions)
// take them from here; the syntax carries exactly kCueBands of them at 44100 and 48000 Hz.
#pragma once
#include <cstdint>

#include "erb_partition.h"

namespace velmora {

constexpr double kCueBandStepErb = 2.0;
constexpr double kCueBandLowestHz = 200.0;

// False when the partition cannot be built for the rate.
bool makeCueBands(int32_t sampleRate, ErbPartition& out);

}  // namespace velmora

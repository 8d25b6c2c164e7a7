#include "cue_bands.h"

namespace velmora {

bool makeCueBands(int32_t sampleRate, ErbPartition& out) {
    // Bands at least one bin wide.
    return makeErbPartition(sampleRate, kCueBandStepErb, erbRate(kCueBandLowestHz), 1, out);
}

}  // namespace velmora

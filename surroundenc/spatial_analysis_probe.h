// Inside view of the spatial analyser for tests, benchmarks and the code-book generator: the
// unquantised and quantised cues of the most recent MP3 frame's two analysis frames, before the
// cue delay line.
#pragma once
#include <cstdint>

#include "cue_types.h"
#include "spatial_analyzer.h"

namespace velmora {

struct SpatialFrameCues {
    float icld[kCueLevelPairs][kCueBands] = {};  // dB, R C LFE Ls Rs against L, within +-24
    float icc[kCueBands] = {};                   // merged coherence, 0 ... 1
    CueSet quantised;                            // indices and activity flags as transmitted
    uint8_t activeNow[kCueChannels] = {};        // this frame's activity flags
};

// frame 0 or 1 of the last bccencProcessFrame call; null before the first frame.
const SpatialFrameCues* bccencLastFrameCues(const SpatialAnalyzer* analyzer, int frame);
// Cue lag in analysis frames between a frame's analysis and the packet slot that carries it.
int32_t bccencCueLag(const SpatialAnalyzer* analyzer);
// Equalisation off: the down-mix is the plain matrix (for checks of the transform path).
void bccencSetEqualisation(SpatialAnalyzer* analyzer, bool on);
// Refinement off: every frame's levels as chosen for its own block (CueRefiner not consulted).
void bccencSetRefinement(SpatialAnalyzer* analyzer, bool on);
// Refinement on the caller's thread instead of the worker (the two must give the same packets).
void bccencSetRefinementAside(SpatialAnalyzer* analyzer, bool on);

}  // namespace velmora

// Reads the payload of one side-information packet back into cue indices. Depends only on
// header-only tables and types, so the decoder sources can compile it without the encoder.
#pragma once
#include <cstdint>

#include "cue_types.h"

namespace velmora {

enum class PayloadStatus {
    kOk = 0,
    kSkipped,       // first bit 1: the payload carries nothing for this reader
    kUnsupported,   // a configuration other than the standard one
    kTruncated,     // the bits ran out
    kInvalid,       // an index outside its quantiser's range, a bad group value or non-zero padding
};

struct SpatialPayload {
    uint8_t active[kCueFramesPerPacket][kCueChannels] = {};
    bool refined[kCueFramesPerPacket] = {};  // refinement flag read and set
    // Level indices on the 17-level scale (level = 3 x (fine - 8) dB); without refinement every
    // value is 2 x coarse.
    uint8_t fine[kCueFramesPerPacket][kCueLevelPairs][kCueBands] = {};
    uint8_t coarse[kCueFramesPerPacket][kCueLevelPairs][kCueBands] = {};  // as sent
    bool hasCoherence = false;
    uint8_t icc[kCueFramesPerPacket][kCueBands] = {};
};

// Keeps the last frame's values for time differences that refer to the previous packet.
class SpatialPayloadReader {
public:
    SpatialPayloadReader() { reset(); }
    void reset();
    PayloadStatus read(const uint8_t* payload, int32_t bytes, SpatialPayload& out);

private:
    uint8_t lastCoarse_[kCueLevelPairs][kCueBands];
    uint8_t lastIcc_[kCueBands];
};

}  // namespace velmora

// Reads the payload of one side-information packet back into cue indices, in the syntax that
// spatial_payload_writer writes: header and group list, level-difference group, coherence group.
// The decoder's synthesis and the encoder's tests use this one reader.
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

// The group (element) list after the implicit level-difference group.
constexpr int kPayloadMaxGroups = 9;
constexpr int kPayloadLevelGroupType = 1;
constexpr int kPayloadCoherenceGroupType = 3;

// The header as read: standard configuration (six channels from a stereo down-mix, 576-sample
// frames, two per packet) and the group list.
struct PayloadHeader {
    bool standard = false;     // standard-configuration flag
    int configuration = 0;     // 1 for the standard configuration
    int profile = 0;           // 1 for the standard configuration
    int groups = 0;            // including the implicit level-difference group
    int groupType[kPayloadMaxGroups] = {};
    int lengthBits[kPayloadMaxGroups] = {};  // 0: the group has no length field
    bool operator==(const PayloadHeader&) const = default;
};

struct SpatialPayload {
    PayloadHeader header;
    uint8_t active[kCueFramesPerPacket][kCueChannels] = {};
    bool refined[kCueFramesPerPacket] = {};  // refinement flag read and set
    // Level indices on the 17-level scale (level = 3 x (fine - 8) dB); without refinement every
    // value is 2 x coarse.
    uint8_t fine[kCueFramesPerPacket][kCueLevelPairs][kCueBands] = {};
    uint8_t coarse[kCueFramesPerPacket][kCueLevelPairs][kCueBands] = {};  // as sent
    bool hasCoherence = false;
    uint8_t icc[kCueFramesPerPacket][kCueBands] = {};
};

// The neutral payload a failed read leaves behind: no channel active, every level at 0 dB
// (fine 8, coarse 4), coherence 1, no header.
SpatialPayload neutralSpatialPayload();

// Keeps the last frame's values for time differences that refer to the previous packet.
class SpatialPayloadReader {
public:
    SpatialPayloadReader() { reset(); }
    void reset();
    // On success `out` holds the packet and the reader remembers its last frame; on any other
    // status `out` is the neutral payload (with the header when it was read whole) and the
    // memory of the previous packet is left as it was.
    PayloadStatus read(const uint8_t* payload, int32_t bytes, SpatialPayload& out);
    // The remembered coarse levels of a level pair and the coherence indices.
    const uint8_t* previousLevels(int pair) const { return lastCoarse_[pair]; }
    const uint8_t* previousCoherence() const { return lastIcc_; }

private:
    uint8_t lastCoarse_[kCueLevelPairs][kCueBands];
    uint8_t lastIcc_[kCueBands];
};

}  // namespace velmora

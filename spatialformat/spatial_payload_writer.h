// The payload of one side-information packet: the cues of the two analysis frames of an MP3
// frame in the bit syntax of the format (header, level-difference group, coherence group).
#pragma once
#include <cstdint>

#include "bit_writer.h"
#include "cue_types.h"

namespace velmora {

struct PayloadInfo {
    bool refined = false;      // levels sent at 17-level resolution
    int levelPcmSets = 0;      // level sets sent in grouped fixed-length form
    bool iccPcm = false;
    int64_t levelBits = 0;     // cost of the level indices as compared with the budget
};

// Refinement budget in bits for one analysis frame pair: floor(576 * 20000 / sampleRate).
int32_t refinementBudget(int32_t sampleRate);

// Resets the writer, writes the payload and flushes it; the payload length in bytes, or -1 when
// the writer's buffer overflowed.
int32_t writeSpatialPayload(BitWriter& w, const CueSet& frame0, const CueSet& frame1, int32_t budget,
                            PayloadInfo* info = nullptr);
// The same with the resolution of each frame given: refine[f] sends frame f's fine indices
// (17 levels), else its 9-level indices. The reader takes each frame's refinement flag on its own.
int32_t writeSpatialPayload(BitWriter& w, const CueSet& frame0, const CueSet& frame1, const bool refine[2],
                            PayloadInfo* info = nullptr);

}  // namespace velmora

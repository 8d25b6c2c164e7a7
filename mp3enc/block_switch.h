// Block-type decision: an attack detector that looks one granule ahead, a state machine that
// keeps the window sequence legal, and the agreement of the two channels of a pair.
#pragma once
#include <stdint.h>

#include "build_variant.h"

namespace mp3 {

struct BlockSwitchState {
    int32_t blockType;  // for the granule now entering the filter bank
    int32_t nextType;   // already fixed for the following granule: 0, 2 or 3
    int32_t attack;
    int32_t pending;
    int32_t lateOnset;  // the last attack lay in the look-ahead's last sub-block only
    float prevEnergy[3];
    float energy[3];
    float lastInput;
    float lastOutput;
};

namespace VELMORA_MP3_BUILD {

void blockSwitchReset(BlockSwitchState& state);
// Looks at the 576 look-ahead samples (on the +-32768 scale, read at the given stride) and sets
// state.blockType for the granule before them.
void blockSwitchDecide(BlockSwitchState& state, const float* lookAhead, int stride);
// Makes the channels agree (when `agree` is set and there are two channels) and writes the
// common type back into both states.
void blockSwitchAgree(BlockSwitchState* states, int channels, bool agree);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

// Polyphase synthesis filter bank of ISO/IEC 11172-3 2.4.3.2.2 (Figure A.2): 32 subband samples
// to 32 PCM samples per time slot, matrixing done as a fast 32-point DCT.
#pragma once
#include <stdint.h>

#include "l3_tables.h"

namespace velmora::l3 {

struct SynthesisState {
    float v[16][64];  // the last 16 vectors V (1024 values), newest at `newest`
    int32_t newest = 0;
};

void resetSynthesis(SynthesisState& s);
// One time slot: in[32] subband samples to 32 PCM samples written at pcm[0], pcm[stride], ...
void synthesize(SynthesisState& s, const float* in, float* pcm, int32_t stride);
// `count` consecutive time slots in[t][32]; slot t's samples start at pcm[32 * t * stride].
void synthesizeSlots(SynthesisState& s, const float (*in)[kSubbands], int32_t count, float* pcm, int32_t stride);

}  // namespace velmora::l3

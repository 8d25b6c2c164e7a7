// Layer III analysis: 32-band polyphase filter bank, MDCT with the four block windows and the
// alias-reduction butterflies (ISO/IEC 11172-3, 2.4.3.4 and Annex C).
#pragma once
#include <stdint.h>

#include "build_variant.h"

namespace mp3 {

constexpr int kGranuleSamples = 576;
constexpr int kSubbands = 32;
constexpr int kSubbandSamples = 18;  // per subband and granule

enum BlockType : int32_t { kBlockNormal = 0, kBlockStart = 1, kBlockShort = 2, kBlockStop = 3 };

struct PolyphaseState {
    // History X[0..511] of the standard's analysis (X[0] newest) kept at ring[position + i];
    // the second half mirrors the first so that every window evaluation reads contiguously.
    float ring[1024];
    int32_t position;
};

struct SubbandBuffer {
    // Entries 0..17: previous granule, 18..35: current granule.
    float sample[kSubbands][2 * kSubbandSamples];
};

namespace VELMORA_MP3_BUILD {

void polyanaReset(PolyphaseState& state);
// Consumes 576 samples read at the given stride and moves the subband buffer on by one granule.
void polyanaProcess(PolyphaseState& state, const float* time, int stride, SubbandBuffer& out);

// Long MDCT for block types 0, 1 and 3; leaves the lines untouched for type 2. Lines are
// subband-major, 18 per subband.
void mdctLong(const SubbandBuffer& in, float lines[576], int blockType);
// Three short windows; line k of window w of subband sb goes to 192 w + 6 sb + k.
void mdctShort(const SubbandBuffer& in, float lines[576]);
void aliasReduce(float lines[576]);

// The block windows of ISO/IEC 11172-3 2.4.3.4.10.3 (index = block type).
const float* blockWindow(int blockType);
// The analysis window C[i] of ISO/IEC 11172-3 Table C.1, i = 0..511.
float analysisWindow(int i);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

#include "block_switch.h"

#include <cstring>

#include "filterbank.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// Energy of 192 high-passed samples of about 28 RMS (-61 dB re full scale): quieter sub-blocks
// never count as attacks, so silence and dither never switch. A floor of 495 RMS (4.711e7) left
// every onset softer than that in long blocks, whatever stood before it: clicks 12 and 24 dB below
// a normal recording level came out 4 and 7 dB worse in total noise-to-mask ratio than LAME's,
// speech and applause kept the noise of each syllable or clap spread over the quiet before it,
// and a quietly mastered recording lost block switching altogether. At 50 RMS (4.711e5) soft
// piano notes after room tone (-41 dBFS, their first sub-block 2-3 dB below that floor) still
// switched a granule late, the start window's long half spreading the note's noise back over the
// quiet before it. The ratio test below keeps steady signals, room tone and hiss from switching
// at any level.
constexpr float kAttackEnergy = 1.5e5f;
constexpr float kAttackRatio = 0.25f;
// First-order high-pass that keeps the attack measure clear of low-frequency content.
constexpr float kHighPassGain = 0.7548f;
constexpr float kHighPassPole = 0.5095f;

// Rows: channel 0's type, columns: channel 1's type.
constexpr int32_t kAgreement[4][4] = {{0, 1, 2, 3}, {1, 1, 2, 2}, {2, 2, 2, 2}, {3, 2, 2, 3}};

bool loudAbove(float e, float a, float b) {
    return e > kAttackEnergy && a < kAttackRatio * e && b < kAttackRatio * e;
}

}  // namespace

void blockSwitchReset(BlockSwitchState& state) { std::memset(&state, 0, sizeof state); }

void blockSwitchDecide(BlockSwitchState& s, const float* lookAhead, int stride) {
    for (int k = 0; k < 3; ++k) s.prevEnergy[k] = s.energy[k];
    float x1 = s.lastInput, y1 = s.lastOutput;
    for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (int n = 0; n < 192; ++n) {
            const float x = lookAhead[(192 * k + n) * stride];
            const float y = kHighPassGain * (x - x1) + kHighPassPole * y1;
            x1 = x;
            y1 = y;
            sum += y * y;
        }
        s.energy[k] = sum;
    }
    s.lastInput = x1;
    s.lastOutput = y1;

    const float em3 = s.prevEnergy[0], em2 = s.prevEnergy[1], em1 = s.prevEnergy[2];
    const float e0 = s.energy[0], e1 = s.energy[1], e2 = s.energy[2];
    (void)em3;
    const bool inLast = loudAbove(e2, e1, e0), earlier = loudAbove(e1, e0, em1) || loudAbove(e0, em1, em2);
    int attack = inLast || earlier;
    // The look-ahead's last sub-block lies on the rising slope of the stop window that would
    // follow the one short granule, and that window's long transform spreads an onset's noise
    // back over the quiet before it (a six-channel stream opening on sound after its lead-in:
    // pre-echo -6.6 dB against LAME's -10.7 with start, short, stop). An onset there keeps a
    // second short granule, whose first window holds it instead (-15.0 dB).
    if (s.lateOnset) attack = 1;
    s.lateOnset = inLast && !earlier;
    if (!attack && s.pending) {
        // Decay test: the sub-block after a loud one is still much quieter.
        if ((e0 > kAttackEnergy && e1 < kAttackRatio * e0) || (em1 > kAttackEnergy && e0 < kAttackRatio * em1))
            attack = 1;
        s.pending = 0;
    } else {
        s.pending = attack;
    }
    s.attack = attack;

    const int32_t oldNext = s.nextType;
    if (!attack) {
        s.blockType = oldNext;
        s.nextType = oldNext == kBlockShort ? kBlockStop : kBlockNormal;
    } else {
        s.blockType = oldNext == 0 ? kBlockStart : kBlockShort;
        s.nextType = kBlockShort;
    }
}

void blockSwitchAgree(BlockSwitchState* states, int channels, bool agree) {
    if (channels < 2 || !agree) return;
    const int32_t common = kAgreement[states[0].blockType & 3][states[1].blockType & 3];
    // The table alone keeps the shared sequence legal (every start or short granule is followed by
    // short or stop); the tests walk random attack patterns through it.
    states[0].blockType = common;
    states[1].blockType = common;
}

}  // namespace mp3::VELMORA_MP3_BUILD

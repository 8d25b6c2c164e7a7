// Quantised spatial cues of one 576-sample analysis frame and the constants of their format.
#pragma once
#include <cstdint>

namespace velmora {

constexpr int kCueChannels = 6;     // L, R, C, LFE, Ls, Rs
constexpr int kCueLevelPairs = 5;   // R, C, LFE, Ls, Rs against L
constexpr int kCueLfePair = 2;      // the LFE level pair carries band 0 only
constexpr int kCueBands = 20;       // 2-ERB cue bands at 44100 and 48000 Hz
constexpr int kCueFramesPerPacket = 2;

constexpr int kFineLevels = 17;     // 3 dB steps over +-24 dB
constexpr int kCoarseLevels = 9;    // 6 dB steps over +-24 dB
constexpr int kIccLevels = 8;       // 0 ... 1 in sevenths
constexpr int kFineCentre = 8;
constexpr int kCoarseCentre = 4;    // also the offset of frequency-differential level coding
constexpr int kIccTop = 7;          // also the offset of frequency-differential coherence coding

constexpr int cueBandsOfPair(int pair) { return pair == kCueLfePair ? 1 : kCueBands; }

struct CueSet {
    uint8_t fine[kCueLevelPairs][kCueBands] = {};    // 0 ... 16
    uint8_t coarse[kCueLevelPairs][kCueBands] = {};  // 0 ... 8, the 9-level quantiser
    uint8_t icc[kCueBands] = {};                     // 0 ... 7
    uint8_t active[kCueChannels] = {};               // 1 = channel active
};

// Refinement split of a fine index: coarse 4 stands for fine 8 only; coarse k > 4 for fine 2k - 1
// (bit 1) and 2k (bit 0); coarse k < 4 for fine 2k (bit 0) and 2k + 1 (bit 1).
constexpr int splitCoarse(int fine) {
    if (fine == kFineCentre) return kCoarseCentre;
    return fine > kFineCentre ? (fine + (fine & 1)) >> 1 : fine >> 1;
}
constexpr int splitBit(int fine) { return fine == kFineCentre ? 0 : (fine & 1); }
constexpr int joinFine(int coarse, int bit) {
    if (coarse == kCoarseCentre) return kFineCentre;
    return coarse > kCoarseCentre ? 2 * coarse - bit : 2 * coarse + bit;
}

}  // namespace velmora

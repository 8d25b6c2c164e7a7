// The two-dimensional Huffman code books of the spatial side information: two families (even
// LAV 2, 4, 6, 8 for level differences; odd LAV 1, 3, 5, 7 for coherence), each with a variant
// for frequency-differential and one for time-differential data, each for frequency pairs and for
// time pairs. They are part of the file format and never change once files exist.
#pragma once
#include <cstdint>

namespace velmora {

struct CueCode {
    uint16_t bits;
    uint8_t length;  // 0 = no code word
};

// entries[a * (lav + 1) + b] for the folded pair (a, b); entries equal to the escape code word
// (same bits and length) are escapes.
struct CueCodebook {
    int lav;
    const CueCode* entries;
    CueCode escape;
};

constexpr int kCueEvenFamily = 0;  // level differences
constexpr int kCueOddFamily = 1;   // coherence
constexpr int kCueFreqDiff = 0;    // variant for frequency-differential data
constexpr int kCueTimeDiff = 1;    // variant for time-differential data
constexpr int kCueFreqPairs = 0;   // pairs of neighbouring bands of one frame
constexpr int kCueTimePairs = 1;   // pairs of the two frames' values of one band
constexpr int kCueMaxCodeLength = 15;

constexpr int cueLavOfIndex(int family, int index) { return family == kCueEvenFamily ? 2 * index + 2 : 2 * index + 1; }
constexpr int cueLavIndex(int family, int lav) { return family == kCueEvenFamily ? lav / 2 - 1 : (lav - 1) / 2; }

constexpr bool cueIsEscape(const CueCodebook& book, const CueCode& code) {
    return book.escape.length != 0 && code.length == book.escape.length && code.bits == book.escape.bits;
}

}  // namespace velmora

// kCueCodebooks[family][variant][pairing][lav index], written by tools/make_cue_codebooks.
#include "cue_codebooks.inc"

namespace velmora {
inline const CueCodebook& cueCodebook(int family, int variant, int pairing, int lavIndex) {
    return kCueCodebooks[family][variant][pairing][lavIndex];
}
}  // namespace velmora

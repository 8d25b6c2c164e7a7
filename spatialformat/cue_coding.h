// Entropy coding of quantised cue sets: pair folding, code books with escapes, grouped
// fixed-length (PCM) coding and the choice between the alternatives by their bit cost.
#pragma once
#include <cstdint>

#include "bit_writer.h"
#include "cue_codebooks.h"

namespace velmora {

// A signed pair (x, y), |x|, |y| <= lav, as code-book indices (a, b) and 0 to 2 sign bits
// (the bit of the sum first).
struct FoldedPair {
    int a = 0, b = 0;
    int signCount = 0;
    uint32_t signBits = 0;
};
FoldedPair foldPair(int x, int y, int lav);

void putGrouped(BitWriter& w, const int* values, int count, int m);

// Code words of the pairs (xs[i], ys[i]) with one book; escaped pairs follow as one grouped block.
void codePairs(BitWriter& w, const int* xs, const int* ys, int count, const CueCodebook& book);

// Largest absolute value of two difference vectors, rounded into the family's LAV set.
int cueLav(const int* d0, const int* d1, int n, int family);

// One set of one MP3 frame: the indices of frame 0 and frame 1 and how they are coded.
struct CueSetInput {
    const uint8_t* v0;
    const uint8_t* v1;
    const uint8_t* previous;  // the set's values in the frame before frame 0 (for time differences)
    int n;                    // bands
    int levels;               // quantiser levels, the alphabet of the PCM form
    int offset;               // start value of frequency differences
    int family;               // kCueEvenFamily or kCueOddFamily
};

// Pairing bit (n even), LAV index and the pairs, with the cheaper pairing (frequency pairs only
// when strictly cheaper).
void codeDataPair(BitWriter& w, const CueSetInput& set, bool dt0, bool dt1);

struct CueSetPlan {
    bool pcm = true;
    bool dt0 = false, dt1 = false;
    bool frequencyPairs = false;  // the data go as pairs of neighbouring bands (see codeDataPair)
    int64_t bits = 0;  // selector bits and data (not the PCM flag)
};
// The cheapest form of a set under the given selector form.
CueSetPlan planCueSet(const CueSetInput& set, bool shortSelector, bool independent);
// planCueSet under both selector forms at once (they share the costs of most alternatives).
void planCueSetForms(const CueSetInput& set, bool independent, CueSetPlan& full, CueSetPlan& shortened);
// Writes the selector bits and the data of a planned set (not the PCM flag).
void writeCueSet(BitWriter& w, const CueSetInput& set, const CueSetPlan& plan, bool shortSelector, bool independent);

}  // namespace velmora

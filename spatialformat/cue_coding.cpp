/*
 * Codes a cue set, the values of n bands in two frames, either as grouped PCM or as Huffman-coded
 * differences. Each of the four alternatives, frequency (DF) or time (DT) differential per frame,
 * is priced by coding it into a counting BitWriter. choosePlan then sets the cheapest allowed one
 * against PCM under a selector form, and writeCueSet writes it, recomputing the differences but
 * reusing the chosen pairing. A pair of differences is folded into a code book index plus sign
 * bits; pairs whose code word is the escape are sent afterwards as grouped raw numbers.
 */
#include "cue_coding.h"

#include <cstdlib>

#include "cue_grouping.h"
#include "cue_types.h"

namespace velmora {

namespace {

// Inlined into the pair coder, which prices every alternative of a payload pair by pair.
inline FoldedPair fold(int x, int y, int lav) {
    // s and t always share parity, because s - t = 2y. With x = 3, y = -1 and lav 2: s = 2, t = 4,
    // both sign bits 0, s is even, so a = 1 and b = 2. With x = -1, y = 2: s = 1, t = -3, sign
    // bits 0 and 1, s is odd, so a = 2 and b = 1.
    FoldedPair f;
    int s = x + y, t = x - y;
    if (s != 0) {
        f.signBits = (f.signBits << 1) | (s < 0 ? 1u : 0u);
        ++f.signCount;
        if (s < 0) {
            s = -s;
            t = -t;
        }
    }
    if (t != 0) {
        f.signBits = (f.signBits << 1) | (t < 0 ? 1u : 0u);
        ++f.signCount;
        t = std::abs(t);
    }
    if (s % 2 == 0) {
        f.a = s / 2;
        f.b = t / 2;
    } else {
        f.a = lav - (s - 1) / 2;
        f.b = lav - (t - 1) / 2;
    }
    return f;
}

}  // namespace

FoldedPair foldPair(int x, int y, int lav) { return fold(x, y, lav); }

// Packs each group of k values as one base-m number in g.bits[k - 1] bits. With m = 5 the values
// 1, 3, 4 give ((1 x 5) + 3) x 5 + 4 = 44. The last group may be shorter.
void putGrouped(BitWriter& w, const int* values, int count, int m) {
    const GroupShape g = groupShape(m);
    for (int i = 0; i < count; i += g.size) {
        const int k = (count - i < g.size) ? count - i : g.size;
        uint32_t number = 0;
        for (int j = 0; j < k; ++j) number = number * uint32_t(m) + uint32_t(values[i + j]);
        w.putBits(number, g.bits[k - 1]);
    }
}

// An escaped pair carries no sign bits. Its raw values are shifted by lav into 0 .. 2 lav and sent
// after all code words, grouped in base 2 lav + 1.
void codePairs(BitWriter& w, const int* xs, const int* ys, int count, const CueCodebook& book) {
    int escaped[2 * kCueBands];
    int escapedCount = 0;
    for (int i = 0; i < count; ++i) {
        const FoldedPair f = fold(xs[i], ys[i], book.lav);
        const CueCode& code = book.entries[f.a * (book.lav + 1) + f.b];
        w.putBits(code.bits, code.length);
        if (cueIsEscape(book, code)) {
            escaped[escapedCount++] = xs[i] + book.lav;
            escaped[escapedCount++] = ys[i] + book.lav;
        } else {
            w.putBits(f.signBits, f.signCount);
        }
    }
    if (escapedCount > 0) putGrouped(w, escaped, escapedCount, 2 * book.lav + 1);
}

// The largest magnitude, at least 2, raised to the family's parity. A maximum of 3 gives 4 for the
// even family and 3 for the odd family; a maximum of 2 gives 2 and 3.
int cueLav(const int* d0, const int* d1, int n, int family) {
    int m = 2;
    for (int b = 0; b < n; ++b) {
        if (std::abs(d0[b]) > m) m = std::abs(d0[b]);
        if (std::abs(d1[b]) > m) m = std::abs(d1[b]);
    }
    const bool even = (m % 2 == 0);
    if (family == kCueEvenFamily) return even ? m : m + 1;
    return even ? m + 1 : m;
}

namespace {

// DT subtracts the same band of the previous frame. DF subtracts the previous band, and band 0
// subtracts offset.
void differences(const uint8_t* v, const uint8_t* previous, int n, bool timeDiff, int offset, int* d) {
    for (int b = 0; b < n; ++b) {
        if (timeDiff) d[b] = int(v[b]) - int(previous[b]);
        else d[b] = int(v[b]) - (b == 0 ? offset : int(v[b - 1]));
    }
}

// Pairs bands (0, 1), (2, 3) and so on; callers use it only for even n, since an odd n would drop
// the last band.
void codeFrequencyPairs(BitWriter& w, const int* d, int n, const CueCodebook& book) {
    int xs[kCueBands / 2], ys[kCueBands / 2];
    for (int i = 0; i < n / 2; ++i) {
        xs[i] = d[2 * i];
        ys[i] = d[2 * i + 1];
    }
    codePairs(w, xs, ys, n / 2, book);
}

// The full form with an independent frame 0 writes only the dt1 bit, and the short form writes
// only the dt0 bit. The full form otherwise writes both.
void putSelectors(BitWriter& w, bool shortSelector, bool independent, bool dt0, bool dt1) {
    if (shortSelector || !independent) w.putBits(dt0 ? 1 : 0, 1);
    if (!shortSelector) w.putBits(dt1 ? 1 : 0, 1);
}

// One data pair as codeDataPair writes it: differences, LAV, books and the cheaper pairing.
struct DataPair {
    int d0[kCueBands], d1[kCueBands];
    int lavIndex = 0;
    const CueCodebook* timeBook = nullptr;
    const CueCodebook* freqBook0 = nullptr;
    const CueCodebook* freqBook1 = nullptr;
    bool frequencyPairs = false;
    int64_t bits = 0;  // pairing bit, LAV index and pairs
};

// Differences, LAV and books of one alternative.
void prepareDataPair(const CueSetInput& set, bool dt0, bool dt1, DataPair& p) {
    differences(set.v0, set.previous, set.n, dt0, set.offset, p.d0);
    // Frame 1 takes frame 0 as its previous frame, so DT there codes the change from frame 0.
    differences(set.v1, set.v0, set.n, dt1, set.offset, p.d1);
    const int lav = cueLav(p.d0, p.d1, set.n, set.family);
    p.lavIndex = cueLavIndex(set.family, lav);
    // Time pairs mix both frames, so they take the DT variant when either frame is DT.
    p.timeBook = &cueCodebook(set.family, (dt0 || dt1) ? kCueTimeDiff : kCueFreqDiff, kCueTimePairs, p.lavIndex);
    p.freqBook0 = &cueCodebook(set.family, dt0 ? kCueTimeDiff : kCueFreqDiff, kCueFreqPairs, p.lavIndex);
    p.freqBook1 = &cueCodebook(set.family, dt1 ? kCueTimeDiff : kCueFreqDiff, kCueFreqPairs, p.lavIndex);
}

// The cheaper pairing and the bits of the whole data pair.
void priceDataPair(const CueSetInput& set, DataPair& p) {
    // Ties go to time pairs. The pairing bit is counted only for even n, and the 2 covers the LAV
    // index.
    BitWriter timeCost(BitWriter::kCountOnly);
    codePairs(timeCost, p.d0, p.d1, set.n, *p.timeBook);
    int64_t data = timeCost.bitCount();
    p.frequencyPairs = false;
    if (set.n % 2 == 0) {
        BitWriter freqCost(BitWriter::kCountOnly);
        codeFrequencyPairs(freqCost, p.d0, set.n, *p.freqBook0);
        codeFrequencyPairs(freqCost, p.d1, set.n, *p.freqBook1);
        p.frequencyPairs = freqCost.bitCount() < timeCost.bitCount();
        if (p.frequencyPairs) data = freqCost.bitCount();
        data += 1;
    }
    p.bits = 2 + data;
}

void emitDataPair(BitWriter& w, const CueSetInput& set, const DataPair& p) {
    // Pairing bit 0 means frequency pairs. The order here must match what priceDataPair counted.
    if (set.n % 2 == 0) w.putBits(p.frequencyPairs ? 0 : 1, 1);
    w.putBits(uint32_t(p.lavIndex), 2);
    if (p.frequencyPairs) {
        codeFrequencyPairs(w, p.d0, set.n, *p.freqBook0);
        codeFrequencyPairs(w, p.d1, set.n, *p.freqBook1);
    } else {
        codePairs(w, p.d0, p.d1, set.n, *p.timeBook);
    }
}

DataPair pricedDataPair(const CueSetInput& set, bool dt0, bool dt1) {
    DataPair p;
    prepareDataPair(set, dt0, dt1, p);
    priceDataPair(set, p);
    return p;
}

// Alternatives DF/DF, DF/DT, DT/DF, DT/DT; a form with an independent frame 0 has no DT there,
// the short selector no DT in frame 1.
constexpr int kAlternatives = 4;
// Bit 1 of alt is dt0 and bit 0 is dt1. Alt 2 (DT/DF) is refused when frame 0 is independent, alt
// 1 and 3 under the short selector.
bool allowed(int alt, bool shortSelector, bool independent) {
    const bool dt0 = (alt & 2) != 0, dt1 = (alt & 1) != 0;
    return !(dt0 && independent) && !(dt1 && shortSelector);
}

// The cheapest form under one selector form, from the data bits and pairing of each allowed
// alternative.
CueSetPlan choosePlan(const CueSetInput& set, const int64_t* dataBits, const bool* frequencyPairs, bool shortSelector,
                      bool independent) {
    CueSetPlan best;
    best.pcm = true;
    // PCM is the baseline: 2n values grouped in base levels, with no selector bits.
    best.bits = groupedBits(2 * set.n, set.levels);
    // Counts 2 bits for the full form with a dependent frame 0, and 1 bit in the other forms.
    const int selectorBits = ((shortSelector || !independent) ? 1 : 0) + (shortSelector ? 0 : 1);
    int64_t bestHuffman = -1;
    CueSetPlan huffman;
    huffman.pcm = false;
    // The first of equal cost wins.
    for (int alt = 0; alt < kAlternatives; ++alt) {
        if (!allowed(alt, shortSelector, independent)) continue;
        const int64_t bits = selectorBits + dataBits[alt];
        if (bestHuffman < 0 || bits < bestHuffman) {
            bestHuffman = bits;
            huffman.dt0 = (alt & 2) != 0;
            huffman.dt1 = (alt & 1) != 0;
            huffman.frequencyPairs = frequencyPairs[alt];
            huffman.bits = bits;
        }
    }
    // Huffman coding is used only when strictly cheaper than PCM.
    if (bestHuffman >= 0 && bestHuffman < best.bits) return huffman;
    return best;
}

}  // namespace

// Writes no selector bits; the pairing is chosen again by pricing.
void codeDataPair(BitWriter& w, const CueSetInput& set, bool dt0, bool dt1) {
    emitDataPair(w, set, pricedDataPair(set, dt0, dt1));
}

namespace {

// Data bits and pairing of every alternative that the full (withFull) or the short (withShort)
// selector form allows.
struct PricedAlternatives {
    int64_t dataBits[kAlternatives] = {};
    bool frequencyPairs[kAlternatives] = {};
};

PricedAlternatives priceAlternatives(const CueSetInput& set, bool independent, bool withFull, bool withShort) {
    PricedAlternatives a;
    // Alternatives that neither form allows keep 0 bits; choosePlan skips them through allowed.
    for (int alt = 0; alt < kAlternatives; ++alt)
        if ((withFull && allowed(alt, false, independent)) || (withShort && allowed(alt, true, independent))) {
            const DataPair p = pricedDataPair(set, (alt & 2) != 0, (alt & 1) != 0);
            a.dataBits[alt] = p.bits;
            a.frequencyPairs[alt] = p.frequencyPairs;
        }
    return a;
}

}  // namespace

CueSetPlan planCueSet(const CueSetInput& set, bool shortSelector, bool independent) {
    const PricedAlternatives a = priceAlternatives(set, independent, !shortSelector, shortSelector);
    return choosePlan(set, a.dataBits, a.frequencyPairs, shortSelector, independent);
}

void planCueSetForms(const CueSetInput& set, bool independent, CueSetPlan& full, CueSetPlan& shortened) {
    // Prices the union of both forms' alternatives once, so the two plans share the work.
    const PricedAlternatives a = priceAlternatives(set, independent, true, true);
    full = choosePlan(set, a.dataBits, a.frequencyPairs, false, independent);
    shortened = choosePlan(set, a.dataBits, a.frequencyPairs, true, independent);
}

void writeCueSet(BitWriter& w, const CueSetInput& set, const CueSetPlan& plan, bool shortSelector, bool independent) {
    if (plan.pcm) {
        // Frame 0 band 0, frame 1 band 0, frame 0 band 1, ...
        int values[2 * kCueBands];
        for (int b = 0; b < set.n; ++b) {
            values[2 * b] = set.v0[b];
            values[2 * b + 1] = set.v1[b];
        }
        putGrouped(w, values, 2 * set.n, set.levels);
        return;
    }
    putSelectors(w, shortSelector, independent, plan.dt0, plan.dt1);
    // The plan knows the cheaper pairing already.
    DataPair p;
    prepareDataPair(set, plan.dt0, plan.dt1, p);
    // Frequency pairing exists only for even n, matching priceDataPair and emitDataPair.
    p.frequencyPairs = plan.frequencyPairs && set.n % 2 == 0;
    emitDataPair(w, set, p);
}

}  // namespace velmora

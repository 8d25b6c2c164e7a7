// The code books of cue_codebooks.h seen from the reading side: per book, its distinct code words
// sorted by length and value, so that a reader finds a word with one short binary search per
// length instead of scanning the whole book. Built at compile time from the one table.
#pragma once
#include <cstdint>

#include "cue_codebooks.h"

namespace velmora {

constexpr int kCueEscapeSymbol = -1;
constexpr int kCueMaxBookEntries = 81;  // LAV 8: 9 x 9 folded pairs

struct CueDecodeBook {
    int lav = 0;
    uint8_t lengthStart[kCueMaxCodeLength + 2] = {};  // words of length n: [lengthStart[n], lengthStart[n + 1])
    uint16_t words[kCueMaxBookEntries + 1] = {};
    int8_t symbols[kCueMaxBookEntries + 1] = {};     // a * (lav + 1) + b, or kCueEscapeSymbol
};

constexpr CueDecodeBook makeCueDecodeBook(const CueCodebook& book) {
    CueDecodeBook d;
    d.lav = book.lav;
    const int n = (book.lav + 1) * (book.lav + 1);
    uint8_t lengths[kCueMaxBookEntries + 1] = {};
    int count = 0;
    auto add = [&](const CueCode& code, int symbol) {
        if (code.length == 0) return;
        for (int i = 0; i < count; ++i)
            if (lengths[i] == code.length && d.words[i] == code.bits) return;  // the escape, shared
        lengths[count] = code.length;
        d.words[count] = code.bits;
        d.symbols[count] = int8_t(symbol);
        ++count;
    };
    add(book.escape, kCueEscapeSymbol);
    for (int i = 0; i < n; ++i) add(book.entries[i], cueIsEscape(book, book.entries[i]) ? kCueEscapeSymbol : i);
    // Insertion sort by (length, word).
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0; --j) {
            const bool less = lengths[j] < lengths[j - 1] || (lengths[j] == lengths[j - 1] && d.words[j] < d.words[j - 1]);
            if (!less) break;
            const uint8_t l = lengths[j];
            lengths[j] = lengths[j - 1];
            lengths[j - 1] = l;
            const uint16_t w = d.words[j];
            d.words[j] = d.words[j - 1];
            d.words[j - 1] = w;
            const int8_t s = d.symbols[j];
            d.symbols[j] = d.symbols[j - 1];
            d.symbols[j - 1] = s;
        }
    int i = 0;
    for (int len = 0; len <= kCueMaxCodeLength + 1; ++len) {
        while (i < count && lengths[i] < len) ++i;
        d.lengthStart[len] = uint8_t(i);
    }
    return d;
}

struct CueDecodeBooks {
    CueDecodeBook books[2][2][2][4];
};

constexpr CueDecodeBooks makeCueDecodeBooks() {
    CueDecodeBooks all;
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 2; ++v)
            for (int p = 0; p < 2; ++p)
                for (int l = 0; l < 4; ++l) all.books[f][v][p][l] = makeCueDecodeBook(kCueCodebooks[f][v][p][l]);
    return all;
}

inline constexpr CueDecodeBooks kCueDecodeBooks = makeCueDecodeBooks();

inline const CueDecodeBook& cueDecodeBook(int family, int variant, int pairing, int lavIndex) {
    return kCueDecodeBooks.books[family][variant][pairing][lavIndex];
}

}  // namespace velmora

/*
 * Parses one spatial payload into level-difference and coherence cue indices for two frames. It
 * keeps the second frame's values as the base for the next payload's time differences.
 * PayloadParser wraps a BitReader and records invalid data while it reads grouped fixed-length
 * values, code words through the sorted decode books, escaped pairs and whole sets. readHeader
 * reads the header and group list. SpatialPayloadReader::read then walks the level group, the
 * refinement bits, the further groups and the padding. The stored history changes only after a
 * payload is read successfully, and reset returns it to neutral values.
 */
#include "spatial_payload_reader.h"

#include <cstring>

#include "bit_reader.h"
#include "cue_decode_books.h"
#include "cue_grouping.h"

namespace velmora {

namespace {

// Time pairing codes one pair per band, so one getPairs call can hold at most this many pairs and
// escapes. Frequency pairing needs only half as many.
constexpr int kMaxPairs = kCueBands;  // time pairs of one set: one per band

class PayloadParser {
public:
    PayloadParser(const uint8_t* bytes, int32_t count) : r_(bytes, count) {}
    BitReader& bits() { return r_; }
    // A marked decoding error and a read past the end both count as bad. Callers test this between
    // stages and stop reading.
    bool bad() const { return invalid_ || r_.overrun(); }
    void markInvalid() { invalid_ = true; }
    uint32_t bit() { return r_.readBit(); }

    // count values of alphabet m, grouped as written by the encoder.
    void getGrouped(int* values, int count, int m) {
        const GroupShape g = groupShape(m);
        for (int i = 0; i < count; i += g.size) {
            const int k = (count - i < g.size) ? count - i : g.size;
            // The values are peeled off from the last one back. For example, with m = 3 a group of
            // five uses 8 bits, and the number 200 gives 2, 0, 1, 1, 2 from the back, that is the
            // values 2, 1, 1, 0, 2.
            uint32_t number = r_.read(g.bits[k - 1]);
            for (int j = k - 1; j >= 0; --j) {
                values[i + j] = int(number % uint32_t(m));
                number /= uint32_t(m);
            }
            // A remainder after k divisions means the number was at least m^k, outside the group's
            // range. For example, 255 with m = 3 leaves 1.
            if (number != 0) markInvalid();
        }
    }

    // One code word: the folded pair's table index, or kCueEscapeSymbol; false on a word the
    // book does not hold.
    bool getCode(const CueDecodeBook& book, int& symbol) {
        r_.refill();
        const uint32_t window = r_.peek(kCueMaxCodeLength);
        // Each length is tested on the window's top len bits, shortest first. Within one length
        // the words are sorted, so a binary search finds the lowest word not below the candidate.
        for (int len = 1; len <= kCueMaxCodeLength; ++len) {
            const uint32_t word = window >> (kCueMaxCodeLength - len);
            int lo = book.lengthStart[len], hi = book.lengthStart[len + 1];
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (book.words[mid] < word) lo = mid + 1;
                else hi = mid;
            }
            if (lo < book.lengthStart[len + 1] && book.words[lo] == word) {
                // Only the matched length is consumed, so the remaining bits stay for the next
                // word.
                r_.skip(len);
                symbol = book.symbols[lo];
                return true;
            }
        }
        // No length up to the maximum matched. The payload becomes invalid, and getPairs leaves
        // that pair at zero.
        markInvalid();
        return false;
    }

    // Mirror of the writer's codePairs: count pairs into xs, ys; the escaped pairs follow the
    // code words of this call as one grouped block.
    void getPairs(int* xs, int* ys, int count, const CueDecodeBook& book) {
        const int lav = book.lav;
        // These are the pair positions whose values come later from the grouped escape block, in
        // the order they were met.
        int escapedAt[kMaxPairs];
        int escapedCount = 0;
        for (int i = 0; i < count; ++i) {
            xs[i] = ys[i] = 0;
            int symbol = 0;
            if (bad() || !getCode(book, symbol)) continue;
            if (symbol == kCueEscapeSymbol) {
                escapedAt[escapedCount++] = i;
                continue;
            }
            // The symbol a * (lav + 1) + b unfolds into the sum s = x + y and the difference t = x
            // - y. For example, with lav 1, symbol 3 gives a = 1 and b = 1; since a + b > lav, s =
            // 1 and t = 1, and with no sign bits set x = 1 and y = 0.
            const int a = symbol / (lav + 1), b = symbol % (lav + 1);
            int s, t;
            if (a + b <= lav) {
                s = 2 * a;
                t = 2 * b;
            } else {
                s = 2 * (lav - a) + 1;
                t = 2 * (lav - b) + 1;
            }
            // Sign bits exist only for a nonzero s or t, and the sum's bit comes first. A negative
            // sum also flips t, so t's own bit is relative to the sum's sign.
            const bool sNegative = s != 0 && bit();
            const bool tNegative = t != 0 && bit();
            if (tNegative) t = -t;
            if (sNegative) {
                s = -s;
                t = -t;
            }
            // s and t always share their parity, so both halves are exact.
            xs[i] = (s + t) / 2;
            ys[i] = (s - t) / 2;
        }
        // Escaped pairs follow all code words of this call, each pair as two values offset by lav
        // in an alphabet of 2 * lav + 1. For example, with lav 2, values 4 and 0 give x = 2 and y
        // = -2.
        if (escapedCount > 0 && !bad()) {
            int values[2 * kMaxPairs];
            getGrouped(values, 2 * escapedCount, 2 * lav + 1);
            for (int e = 0; e < escapedCount; ++e) {
                xs[escapedAt[e]] = values[2 * e] - lav;
                ys[escapedAt[e]] = values[2 * e + 1] - lav;
            }
        }
    }

    // One set of one MP3 frame; v0/v1 receive the indices, previous holds the frame before.
    void getSet(bool pcm, bool shortSelector, bool independent, int n, int levels, int offset, int family,
                const uint8_t* previous, uint8_t* v0, uint8_t* v1) {
        // PCM carries both frames interleaved by band, frame 0 then frame 1 for each band, in one
        // grouped block with no differences.
        if (pcm) {
            int values[2 * kCueBands];
            getGrouped(values, 2 * n, levels);
            for (int b = 0; b < n; ++b) {
                if (values[2 * b] >= levels || values[2 * b + 1] >= levels) markInvalid();
                v0[b] = uint8_t(values[2 * b] < levels ? values[2 * b] : 0);
                v1[b] = uint8_t(values[2 * b + 1] < levels ? values[2 * b + 1] : 0);
            }
            return;
        }
        // In the short form, one bit sets dt0 and dt1 stays off. In the full form, dt1 always has
        // a bit and dt0 has one only for a dependent set, so an independent frame 0 is
        // frequency-coded.
        const bool dt0 = (shortSelector || !independent) ? bit() != 0 : false;
        const bool dt1 = !shortSelector ? bit() != 0 : false;
        // The pairing bit exists only for an even band count, and a 0 selects frequency pairs. The
        // one-band LFE pair therefore always uses time pairs.
        const bool frequencyPairs = (n % 2 == 0) ? bit() == 0 : false;
        const int lavIndex = int(r_.read(2));
        int d0[kCueBands] = {}, d1[kCueBands] = {};
        // Frequency pairs join bands 2i and 2i + 1 of one frame and use that frame's own
        // differential book. Time pairs join band b of both frames in one book, which is
        // time-differential if either frame uses time differences.
        if (frequencyPairs) {
            int xs[kCueBands / 2], ys[kCueBands / 2];
            const int half = n / 2;
            for (int f = 0; f < 2; ++f) {
                const bool dt = f == 0 ? dt0 : dt1;
                getPairs(xs, ys, half, cueDecodeBook(family, dt ? kCueTimeDiff : kCueFreqDiff, kCueFreqPairs, lavIndex));
                int* d = f == 0 ? d0 : d1;
                for (int i = 0; i < half; ++i) {
                    d[2 * i] = xs[i];
                    d[2 * i + 1] = ys[i];
                }
            }
        } else {
            getPairs(d0, d1, n, cueDecodeBook(family, (dt0 || dt1) ? kCueTimeDiff : kCueFreqDiff, kCueTimePairs, lavIndex));
        }
        // Frame 0's time differences are taken against the previous payload's frame 1. Frame 1's
        // are taken against frame 0's values just decoded here, so this order is required.
        integrate(d0, n, dt0, offset, previous, levels, v0);
        integrate(d1, n, dt1, offset, v0, levels, v1);
    }

private:
    // Frequency differences accumulate from the offset, while time differences add to the
    // reference band by band. For example, offset 4 with differences 1 and -2 gives 5 and 3. A
    // value out of range marks the payload invalid and is clamped.
    void integrate(const int* d, int n, bool timeDiff, int offset, const uint8_t* previous, int levels, uint8_t* v) {
        int value = offset;
        for (int b = 0; b < n; ++b) {
            value = timeDiff ? int(previous[b]) + d[b] : value + d[b];
            if (value < 0 || value >= levels) {
                markInvalid();
                value = value < 0 ? 0 : levels - 1;
            }
            v[b] = uint8_t(value);
        }
    }

    BitReader r_;
    bool invalid_ = false;
};

// The standard flag fixes configuration and profile at 1. Otherwise both are read, and any other
// combination is reported as unsupported only after the whole group list has been read.
PayloadStatus readHeader(PayloadParser& p, PayloadHeader& h) {
    BitReader& r = p.bits();
    if (r.readBit()) return r.overrun() ? PayloadStatus::kTruncated : PayloadStatus::kSkipped;
    h.standard = r.readBit() != 0;
    h.configuration = 1;
    h.profile = 1;
    if (!h.standard) {
        h.configuration = int(r.read(3));
        h.profile = int(r.readBit());
    }
    // Group list: the level-difference group is implicit; further groups have a type and, all but
    // the last, an optional length field.
    h.groups = 1;
    h.groupType[0] = kPayloadLevelGroupType;
    if (r.readBit()) {
        // Three bits give 1 to 8 further groups. The last group never has a length field, and each
        // length field's width is 1 to 16 bits.
        const int additional = int(r.read(3)) + 1;
        for (int g = 0; g < additional; ++g) {
            h.groupType[h.groups] = int(r.read(6));
            if (g + 1 < additional && r.readBit()) h.lengthBits[h.groups] = int(r.read(4)) + 1;
            ++h.groups;
        }
    }
    if (r.overrun()) return PayloadStatus::kTruncated;
    if (h.configuration != 1 || h.profile != 1) return PayloadStatus::kUnsupported;
    return PayloadStatus::kOk;
}

}  // namespace

// Neutral cues are every level at its centre, meaning no difference, and coherence at its top
// index.
SpatialPayload neutralSpatialPayload() {
    SpatialPayload p;
    std::memset(p.fine, kFineCentre, sizeof p.fine);
    std::memset(p.coarse, kCoarseCentre, sizeof p.coarse);
    std::memset(p.icc, kIccTop, sizeof p.icc);
    return p;
}

void SpatialPayloadReader::reset() {
    // The time-difference history goes back to neutral values, which the next payload's time
    // differences then build on.
    std::memset(lastCoarse_, kCoarseCentre, sizeof lastCoarse_);
    std::memset(lastIcc_, kIccTop, sizeof lastIcc_);
}

PayloadStatus SpatialPayloadReader::read(const uint8_t* payload, int32_t bytes, SpatialPayload& out) {
    // out stays neutral on every failure. It also receives the header on an unsupported header or
    // on a failure after the header.
    out = neutralSpatialPayload();
    if (payload == nullptr || bytes <= 0) return PayloadStatus::kTruncated;
    PayloadParser p(payload, bytes);
    BitReader& r = p.bits();
    // Parsing fills a local copy, so out and the history change only on success.
    SpatialPayload in = neutralSpatialPayload();
    const PayloadStatus headerStatus = readHeader(p, in.header);
    if (headerStatus != PayloadStatus::kOk) {
        if (headerStatus == PayloadStatus::kUnsupported) out.header = in.header;
        return headerStatus;
    }
    const auto fail = [&]() {
        out.header = in.header;
        return r.overrun() ? PayloadStatus::kTruncated : PayloadStatus::kInvalid;
    };

    // Level differences.
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < kCueChannels; ++c) in.active[f][c] = uint8_t(r.readBit());
    const bool independent = r.readBit() != 0;
    bool pcm[kCueLevelPairs];
    bool allPcm = true;
    for (int q = 0; q < kCueLevelPairs; ++q) {
        pcm[q] = r.readBit() != 0;
        allPcm &= pcm[q];
    }
    // The selector form bit is present only when at least one level pair is not PCM.
    const bool shortSelector = !allPcm && r.readBit() != 0;
    for (int q = 0; q < kCueLevelPairs && !p.bad(); ++q)
        p.getSet(pcm[q], shortSelector, independent, cueBandsOfPair(q), kCoarseLevels, kCoarseCentre, kCueEvenFamily,
                 lastCoarse_[q], in.coarse[0][q], in.coarse[1][q]);
    if (p.bad()) return fail();
    for (int f = 0; f < 2; ++f) {
        bool anyOffCentre = false;
        for (int q = 0; q < kCueLevelPairs; ++q)
            for (int b = 0; b < cueBandsOfPair(q); ++b) anyOffCentre |= in.coarse[f][q][b] != kCoarseCentre;
        // A refinement flag is read only if some coarse value of the frame is off centre. Without
        // refinement each fine index is twice the coarse one, for example 5 becomes 10. With
        // refinement, coarse 5 and bit 1 give fine 9, and the centre reads no bit.
        in.refined[f] = anyOffCentre && r.readBit() != 0;
        for (int q = 0; q < kCueLevelPairs; ++q)
            for (int b = 0; b < cueBandsOfPair(q); ++b) {
                const int c = in.coarse[f][q][b];
                const int bit = (in.refined[f] && c != kCoarseCentre) ? int(r.readBit()) : 0;
                in.fine[f][q][b] = uint8_t(in.refined[f] ? joinFine(c, bit) : 2 * c);
            }
    }
    if (p.bad()) return fail();

    // Further groups: coherence is read; groups with a length are skipped; a group without a
    // length that is not the coherence ends the walk (and the payload: no padding check then).
    bool stopped = false;
    for (int g = 1; g < in.header.groups && !stopped && !p.bad(); ++g) {
        if (in.header.lengthBits[g] > 0) {
            // A group with a length field is skipped whole, once its end has been checked to lie
            // inside the payload.
            const uint32_t length = r.read(in.header.lengthBits[g]);
            if (int64_t(r.position()) + length > r.size()) return fail();
            r.seek(int32_t(r.position() + int32_t(length)));
            continue;
        }
        // A second coherence group, or any other group without a length, cannot be walked past, so
        // reading stops there.
        if (in.header.groupType[g] != kPayloadCoherenceGroupType || in.hasCoherence) {
            stopped = true;
            break;
        }
        const bool iccIndependent = r.readBit() != 0;
        const bool iccPcm = r.readBit() != 0;
        const bool iccShort = !iccPcm && r.readBit() != 0;
        p.getSet(iccPcm, iccShort, iccIndependent, kCueBands, kIccLevels, kIccTop, kCueOddFamily, lastIcc_, in.icc[0],
                 in.icc[1]);
        in.hasCoherence = true;
    }
    if (p.bad()) return fail();
    // The zero-padding check applies only when every group was walked.
    if (!stopped) {
        // The padding up to the next byte boundary must be zero.
        while (r.position() % 8 != 0)
            if (r.readBit()) return fail();
    }
    // On success the history takes frame 1's coarse levels, and frame 1's coherence only if a
    // coherence group was read.
    for (int q = 0; q < kCueLevelPairs; ++q) std::memcpy(lastCoarse_[q], in.coarse[1][q], kCueBands);
    if (in.hasCoherence) std::memcpy(lastIcc_, in.icc[1], kCueBands);
    out = in;
    return PayloadStatus::kOk;
}

}  // namespace velmora

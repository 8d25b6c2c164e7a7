/*
 * Parses one side-information packet, bit by bit, into the cue indices of its two frames.
 * PayloadParser wraps a BitReader and adds its own invalid flag. getSet reads one set of indices
 * either as grouped plain values or as pair-coded differences; getPairs decodes those differences
 * through getCode, and integrate turns them into indices. read walks the header, the group list,
 * the activity flags, the coarse levels, the refinement bits and then the further groups. Only a
 * packet read without fault updates the previous-frame indices that the next packet's time
 * differences refer to.
 */
#include "spatial_payload_reader.h"

#include <cstdlib>
#include <cstring>

#include "bit_reader.h"
#include "cue_codebooks.h"
#include "cue_grouping.h"

namespace velmora {

namespace {

// The only group type decoded as coherence; any other type is passed over only when it carries a
// length field.
constexpr int kCoherenceGroupType = 3;
// One implicit group plus at most eight more, since the count field is three bits plus one.
constexpr int kMaxGroups = 9;

class PayloadParser {
public:
    PayloadParser(const uint8_t* bytes, int32_t count) : r_(bytes, count) {}
    BitReader& bits() { return r_; }
    // read() tells the two failures apart: reader exhaustion is reported as truncated, and the
    // flag alone as invalid.
    bool bad() const { return invalid_ || r_.failed(); }
    void markInvalid() { invalid_ = true; }

    // count values of alphabet m, grouped as written by the encoder.
    void getGrouped(int* values, int count, int m) {
        // The k values of a group are the base-m digits of one number, first value most
        // significant: with m = 3 and k = 2, the number 7 gives 2 then 1. The last group may be
        // shorter and uses the bit width for its own size.
        const GroupShape g = groupShape(m);
        for (int i = 0; i < count; i += g.size) {
            const int k = (count - i < g.size) ? count - i : g.size;
            uint32_t number = r_.getBits(g.bits[k - 1]);
            for (int j = k - 1; j >= 0; --j) {
                values[i + j] = int(number % uint32_t(m));
                number /= uint32_t(m);
            }
            // Something left over means the number exceeded m^k - 1.
            if (number != 0) markInvalid();
        }
    }

    // One code word of a book: true with (a, b), or escape set.
    bool getCode(const CueCodebook& book, int& a, int& b, bool& escape) {
        const int n = (book.lav + 1) * (book.lav + 1);
        uint32_t code = 0;
        // Prefix matching, growing the code one bit at a time; at each length the escape is
        // checked before the entries.
        for (int len = 1; len <= kCueMaxCodeLength; ++len) {
            code = (code << 1) | r_.getBit();
            if (r_.failed()) return false;
            if (book.escape.length == len && book.escape.bits == code) {
                escape = true;
                return true;
            }
            for (int i = 0; i < n; ++i) {
                if (book.entries[i].length == len && book.entries[i].bits == code) {
                    // Entry i stands for the pair (i / (lav+1), i % (lav+1)): with lav 2, entry 5
                    // is (1, 2).
                    a = i / (book.lav + 1);
                    b = i % (book.lav + 1);
                    escape = false;
                    return true;
                }
            }
        }
        // No word matched within the longest code length.
        markInvalid();
        return false;
    }

    // Mirror of codePairs: count pairs into xs, ys.
    void getPairs(int* xs, int* ys, int count, const CueCodebook& book) {
        const int lav = book.lav;
        int escapedAt[kCueBands];
        int escapedCount = 0;
        for (int i = 0; i < count && !bad(); ++i) {
            int a = 0, b = 0;
            bool escape = false;
            if (!getCode(book, a, b, escape)) return;
            if (escape) {
                escapedAt[escapedCount++] = i;
                continue;
            }
            int s, t;
            // Small sums map to even (s, t) and the folded half maps to odd; s and t share parity,
            // so the halves below are exact. With lav 2, (2, 1) gives s 1 and t 3; sign bits 0
            // then 1 give x -1 and y 2.
            if (a + b <= lav) {
                s = 2 * a;
                t = 2 * b;
            } else {
                s = 2 * (lav - a) + 1;
                t = 2 * (lav - b) + 1;
            }
            // A sign bit is read only for a non-zero magnitude. The sign of t is relative to s, so
            // a negative s flips both.
            const bool sNegative = s != 0 && r_.getBit();
            const bool tNegative = t != 0 && r_.getBit();
            if (tNegative) t = -t;
            if (sNegative) {
                s = -s;
                t = -t;
            }
            xs[i] = (s + t) / 2;
            ys[i] = (s - t) / 2;
        }
        // Escaped pairs take their places in code order, then are read together as grouped values
        // of alphabet 2 lav + 1, each shifted down by lav.
        if (escapedCount > 0 && !bad()) {
            int values[2 * kCueBands];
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
        if (pcm) {
            int values[2 * kCueBands];
            getGrouped(values, 2 * n, levels);
            for (int b = 0; b < n; ++b) {
                v0[b] = uint8_t(values[2 * b]);
                v1[b] = uint8_t(values[2 * b + 1]);
                if (values[2 * b] >= levels || values[2 * b + 1] >= levels) markInvalid();
            }
            return;
        }
        // dt0 is read when the selector is short or the frame is not independent; dt1 only with
        // the long selector, so under the short one the second set always uses frequency
        // differences.
        const bool dt0 = (shortSelector || !independent) ? r_.getBit() != 0 : false;
        const bool dt1 = !shortSelector ? r_.getBit() != 0 : false;
        // Only an even band count can be split into frequency pairs, and a zero bit selects them.
        const bool frequencyPairs = (n % 2 == 0) ? r_.getBit() == 0 : false;
        const int lav = cueLavOfIndex(family, int(r_.getBits(2)));
        const int lavIndex = cueLavIndex(family, lav);
        int d0[kCueBands] = {}, d1[kCueBands] = {};
        // Frequency pairs join neighbouring bands of one set, each set with its own book. Time
        // pairs join the two sets at the same band in one book, which is a time-difference book
        // when either set uses time differences.
        if (frequencyPairs) {
            int xs[kCueBands / 2], ys[kCueBands / 2];
            const int half = n / 2;
            for (int f = 0; f < 2; ++f) {
                const bool dt = f == 0 ? dt0 : dt1;
                getPairs(xs, ys, half, cueCodebook(family, dt ? kCueTimeDiff : kCueFreqDiff, kCueFreqPairs, lavIndex));
                int* d = f == 0 ? d0 : d1;
                for (int i = 0; i < half; ++i) {
                    d[2 * i] = xs[i];
                    d[2 * i + 1] = ys[i];
                }
            }
        } else {
            getPairs(d0, d1, n, cueCodebook(family, (dt0 || dt1) ? kCueTimeDiff : kCueFreqDiff, kCueTimePairs, lavIndex));
        }
        // The order matters: the second set's time reference is the first set of this frame, not
        // the previous packet.
        integrate(d0, n, dt0, offset, previous, levels, v0);
        integrate(d1, n, dt1, offset, v0, levels, v1);
    }

private:
    void integrate(const int* d, int n, bool timeDiff, int offset, const uint8_t* previous, int levels, uint8_t* v) {
        int value = offset;
        for (int b = 0; b < n; ++b) {
            // Frequency differences run from the offset; with d = {+1, -2} from offset o the
            // values are o+1 and o-1. Time differences add to the reference band by band.
            value = timeDiff ? int(previous[b]) + d[b] : value + d[b];
            if (value < 0 || value >= levels) {
                markInvalid();
                // An out-of-range value is clamped so that the indices stay usable, and the packet
                // is marked invalid.
                value = value < 0 ? 0 : levels - 1;
            }
            v[b] = uint8_t(value);
            if (!timeDiff) value = v[b];
        }
    }

    BitReader r_;
    bool invalid_ = false;
};

}  // namespace

void SpatialPayloadReader::reset() {
    // Before the first packet, time differences refer to the centre level and the top coherence
    // index.
    std::memset(lastCoarse_, kCoarseCentre, sizeof lastCoarse_);
    std::memset(lastIcc_, kIccTop, sizeof lastIcc_);
}

PayloadStatus SpatialPayloadReader::read(const uint8_t* payload, int32_t bytes, SpatialPayload& out) {
    // Cleared first, so fields that the walk never reaches stay zero or false.
    out = SpatialPayload{};
    PayloadParser p(payload, bytes);
    BitReader& r = p.bits();
    if (bytes <= 0) return PayloadStatus::kTruncated;
    if (r.getBit()) return PayloadStatus::kSkipped;
    // A zero second bit means a configuration field follows; only configuration 1 with flag 1 is
    // accepted.
    if (!r.getBit()) {
        const uint32_t configuration = r.getBits(3);
        const uint32_t flag = r.getBit();
        if (r.failed()) return PayloadStatus::kTruncated;
        if (configuration != 1 || flag != 1) return PayloadStatus::kUnsupported;
    }
    // Group list: the level-difference group is implicit; further groups have a type and, all but
    // the last, an optional length field.
    int groupTypes[kMaxGroups] = {1};
    int lengthBits[kMaxGroups] = {0};
    int groups = 1;
    if (r.getBit()) {
        const int additional = int(r.getBits(3)) + 1;
        for (int g = 0; g < additional; ++g) {
            groupTypes[groups] = int(r.getBits(6));
            lengthBits[groups] = 0;
            // Lengths are given as a bit width of 1 to 16; the last group never has one.
            if (g + 1 < additional && r.getBit()) lengthBits[groups] = int(r.getBits(4)) + 1;
            ++groups;
        }
    }
    if (r.failed()) return PayloadStatus::kTruncated;

    // Level differences.
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < kCueChannels; ++c) out.active[f][c] = uint8_t(r.getBit());
    const bool independent = r.getBit() != 0;
    bool pcm[kCueLevelPairs];
    bool allPcm = true;
    for (int q = 0; q < kCueLevelPairs; ++q) {
        pcm[q] = r.getBit() != 0;
        allPcm &= pcm[q];
    }
    // The selector bit exists only when at least one pair is not sent as plain values.
    const bool shortSelector = !allPcm && r.getBit() != 0;
    for (int q = 0; q < kCueLevelPairs && !p.bad(); ++q)
        p.getSet(pcm[q], shortSelector, independent, cueBandsOfPair(q), kCoarseLevels, kCoarseCentre, kCueEvenFamily,
                 lastCoarse_[q], out.coarse[0][q], out.coarse[1][q]);
    // The refinement bit is read only if some coarse index is off centre; then each off-centre
    // index takes one more bit.
    for (int f = 0; f < 2 && !p.bad(); ++f) {
        bool anyOffCentre = false;
        for (int q = 0; q < kCueLevelPairs; ++q)
            for (int b = 0; b < cueBandsOfPair(q); ++b) anyOffCentre |= out.coarse[f][q][b] != kCoarseCentre;
        out.refined[f] = anyOffCentre && r.getBit() != 0;
        for (int q = 0; q < kCueLevelPairs; ++q)
            for (int b = 0; b < cueBandsOfPair(q); ++b) {
                const int c = out.coarse[f][q][b];
                const int bit = (out.refined[f] && c != kCoarseCentre) ? int(r.getBit()) : 0;
                out.fine[f][q][b] = uint8_t(out.refined[f] ? joinFine(c, bit) : 2 * c);
            }
    }
    if (p.bad()) return r.failed() ? PayloadStatus::kTruncated : PayloadStatus::kInvalid;

    // Further groups: coherence is read; groups with a length are skipped; a group of another
    // type without a length ends the walk.
    bool stopped = false;
    for (int g = 1; g < groups && !stopped; ++g) {
        if (lengthBits[g] > 0) {
            const uint32_t length = r.getBits(lengthBits[g]);
            for (uint32_t i = 0; i < length && !r.failed(); ++i) r.getBit();
            continue;
        }
        // A second coherence group, or an unknown type without a length, cannot be stepped over;
        // the walk ends there, and the padding is left unchecked.
        if (groupTypes[g] != kCoherenceGroupType || out.hasCoherence) {
            stopped = true;
            break;
        }
        const bool iccIndependent = r.getBit() != 0;
        const bool iccPcm = r.getBit() != 0;
        const bool iccShort = !iccPcm && r.getBit() != 0;
        p.getSet(iccPcm, iccShort, iccIndependent, kCueBands, kIccLevels, kIccTop, kCueOddFamily, lastIcc_,
                 out.icc[0], out.icc[1]);
        out.hasCoherence = true;
    }
    if (p.bad()) return r.failed() ? PayloadStatus::kTruncated : PayloadStatus::kInvalid;
    if (!stopped) {
        // The padding up to the next byte boundary must be zero.
        while (r.position() % 8 != 0)
            if (r.getBit()) return PayloadStatus::kInvalid;
    }
    // Reached only on success, so a failed packet leaves the history as it was; the second frame's
    // indices become the reference.
    for (int q = 0; q < kCueLevelPairs; ++q) std::memcpy(lastCoarse_[q], out.coarse[1][q], kCueBands);
    std::memcpy(lastIcc_, out.icc[1], kCueBands);
    return PayloadStatus::kOk;
}

}  // namespace velmora

#include "cue_level_choice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VELMORA_LEVEL_SEARCH_SSE2 1
#endif

namespace velmora {

namespace {

constexpr int kLfe = 3;
constexpr double kRangeDb = 24.0;
constexpr double kTiny = 1e-20;
// A channel more than 40 dB below the loudest one of the band is inaudible beside it (the
// analysis's quiet rule): it is sent as low as the range goes and takes no part in the search.
constexpr double kQuietDb = 40.0;
// The decoder's cues held the reference at most this far below the loudest channel before: the
// starting point of the search.
constexpr double kStartReferenceDb = 27.0;
constexpr int kMaxPasses = 4;
constexpr double kErrorClampDb = 60.0;   // a channel that is gone is wrong by this much, no more
constexpr double kSilentDb = -200.0;
constexpr int kMaxLevels = 17;

struct Problem {
    bool included[kCueChannels] = {};
    bool audible[kCueChannels] = {};
    bool counted[kCueChannels] = {};  // audible and above the floor: its errors count
    double level[kCueChannels] = {};       // dB
    double difference[kCueChannels] = {};  // dB against L, within the range
    double total = 0.0;                    // dB, all included channels together
    double activityDb[kCueChannels] = {};  // the decoder's activity state in dB
    double weight = 1.0;
};

// log10 of a positive finite x, within 1e-6: the search below evaluates it hundreds of times per
// band, and the library call was a third of the encoder's time. Exponent and mantissa m in
// [1, 2) apart; log2(m) = 2 / ln 2 * atanh(t), t = (m - 1) / (m + 1) <= 1/3, as its series.
double fastLog10(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = int((bits >> 52) & 0x7FF) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    const double t = (m - 1.0) / (m + 1.0), t2 = t * t;
    const double log2m = 2.0 / 0.69314718055994531 * t *
                         (1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 * (1.0 / 9.0 + t2 / 11.0)))));
    return (exponent + log2m) * 0.30102999566398120;
}

// Squared error of one set of cues x (dB against L, x[0] = 0); linear[c] = 10^(x[c] / 10).
double cost(const Problem& p, const double* x, const double* linear) {
    double sum = 0.0;
    for (int c = 0; c < kCueChannels; ++c)
        if (p.included[c]) sum += linear[c];
    const double offset = p.total - 10.0 * fastLog10(sum);
    double j = 0.0;
    for (int c = 0; c < kCueChannels; ++c) {
        if (!p.counted[c]) continue;
        const double e = std::clamp(offset + x[c] + p.activityDb[c] - p.level[c], -kErrorClampDb, kErrorClampDb);
        j += e * e;
        if (c > 0) {
            // The decoded difference against L does not depend on the normalisation.
            const double d = std::clamp(x[c] + p.activityDb[c] - p.activityDb[0], -kRangeDb, kRangeDb) - p.difference[c];
            j += p.weight * d * d;
        }
    }
    return j;
}

// What a step of the search holds fixed while channel `moving` tries its levels: the power of
// the other channels, their difference errors, and x + activity - level of the other counted
// channels (their level errors move with the normalisation alone).
struct HeldTerms {
    double others = 0.0, fixedError = 0.0;
    double shift[kCueChannels];
    int n = 0;
};

// Inlined into both searches: called once per step, it was a tenth of their time as a call.
[[gnu::always_inline]] inline HeldTerms heldTerms(const Problem& p, int moving, const double* x, const double* linear) {
    HeldTerms h;
    for (int c = 0; c < kCueChannels; ++c) {
        if (c == moving) continue;
        if (p.included[c]) h.others += linear[c];
        if (!p.counted[c]) continue;
        h.shift[h.n++] = x[c] + p.activityDb[c] - p.level[c];
        if (c > 0) {
            const double d = std::clamp(x[c] + p.activityDb[c] - p.activityDb[0], -kRangeDb, kRangeDb) - p.difference[c];
            h.fixedError += p.weight * d * d;
        }
    }
    return h;
}

// A candidate level's error before the normalisation enters: the held terms and, for a counted
// channel, its own difference against L at that level.
inline double differenceError(const Problem& p, int moving, double fixedError, double gridDb) {
    if (!p.counted[moving]) return fixedError;
    const double d =
        std::clamp(gridDb + p.activityDb[moving] - p.activityDb[0], -kRangeDb, kRangeDb) - p.difference[moving];
    return fixedError + p.weight * d * d;
}

// One step of the search: the level of channel `moving` that gives the lowest squared error with
// every other level held. Only the power normalisation couples the channels, so the other
// channels' difference errors are one constant and their level errors move with the
// normalisation alone. Returns the chosen index (keep unless another one is strictly better) and
// updates best.
int bestLevelOf(const Problem& p, int moving, int keep, const double* x, const double* linear, const double* grid,
                const double* gridLinear, int levels, double& best) {
    const HeldTerms held = heldTerms(p, moving, x, linear);
    const bool counted = p.counted[moving];
    int chosen = keep;
    for (int i = 0; i < levels; ++i) {
        if (i == keep) continue;
        // Every term is a square: a candidate is dropped as soon as its sum reaches the best.
        double j = differenceError(p, moving, held.fixedError, grid[i]);
        if (counted && j >= best) continue;
        const double offset = p.total - 10.0 * fastLog10(held.others + gridLinear[i]);
        if (counted) {
            const double e = std::clamp(offset + grid[i] + p.activityDb[moving] - p.level[moving], -kErrorClampDb,
                                        kErrorClampDb);
            j += e * e;
        }
        for (int k = 0; k < held.n && j < best; ++k) {
            const double e = std::clamp(offset + held.shift[k], -kErrorClampDb, kErrorClampDb);
            j += e * e;
        }
        if (j < best) best = j, chosen = i;
    }
    return chosen;
}

#if VELMORA_LEVEL_SEARCH_SSE2
// fastLog10 on two positive finite values at once: the same operations in the same order, so
// each lane gives the scalar function's bits.
inline __m128d fastLog10x2(__m128d x) {
    const __m128i bits = _mm_castpd_si128(x);
    // The biased exponent (the sign bit is clear) as a double: written into the mantissa of 2^52.
    const __m128d twoTo52 = _mm_set1_pd(4503599627370496.0);
    const __m128d biased =
        _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(bits, 52), _mm_castpd_si128(twoTo52))), twoTo52);
    const __m128d exponent = _mm_sub_pd(biased, _mm_set1_pd(1023.0));
    const __m128i mantissa = _mm_and_si128(bits, _mm_set1_epi64x(0x000FFFFFFFFFFFFFll));
    const __m128d m = _mm_castsi128_pd(_mm_or_si128(mantissa, _mm_set1_epi64x(0x3FF0000000000000ll)));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d t = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one));
    const __m128d t2 = _mm_mul_pd(t, t);
    __m128d series = _mm_add_pd(_mm_set1_pd(1.0 / 9.0), _mm_div_pd(t2, _mm_set1_pd(11.0)));
    series = _mm_add_pd(_mm_set1_pd(1.0 / 7.0), _mm_mul_pd(t2, series));
    series = _mm_add_pd(_mm_set1_pd(1.0 / 5.0), _mm_mul_pd(t2, series));
    series = _mm_add_pd(_mm_set1_pd(1.0 / 3.0), _mm_mul_pd(t2, series));
    series = _mm_add_pd(one, _mm_mul_pd(t2, series));
    const __m128d log2m = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0 / 0.69314718055994531), t), series);
    return _mm_mul_pd(_mm_add_pd(exponent, log2m), _mm_set1_pd(0.30102999566398120));
}

inline __m128d clamp2(__m128d v, __m128d lo, __m128d hi) { return _mm_min_pd(_mm_max_pd(v, lo), hi); }

// bestLevelOf with every candidate's error summed in full, two candidates at a time. Each sum
// takes its terms in the scalar search's order, and every term is a square: where the scalar
// search stops a sum early, the full sum is no smaller than the best either, so both searches
// choose the same level.
int bestLevelOfPairs(const Problem& p, int moving, int keep, const double* x, const double* linear,
                     const double* grid, const double* gridLinear, int levels, double& best) {
    const HeldTerms held = heldTerms(p, moving, x, linear);
    const bool counted = p.counted[moving];
    const __m128d errorLo = _mm_set1_pd(-kErrorClampDb), errorHi = _mm_set1_pd(kErrorClampDb);
    const __m128d activity = _mm_set1_pd(p.activityDb[moving]), level = _mm_set1_pd(p.level[moving]);
    const __m128d total = _mm_set1_pd(p.total), ten = _mm_set1_pd(10.0);
    const __m128d othersV = _mm_set1_pd(held.others);
    // The difference term alone puts some candidates past the best: they are not weighed further.
    double partial[kMaxLevels + 1];
    int candidates[kMaxLevels + 1], m = 0;
    for (int i = 0; i < levels; ++i) {
        if (i == keep) continue;
        const double j = differenceError(p, moving, held.fixedError, grid[i]);
        if (counted && j >= best) continue;
        partial[m] = j;
        candidates[m++] = i;
    }
    if (m & 1) partial[m] = partial[m - 1], candidates[m] = candidates[m - 1];
    alignas(16) double sums[kMaxLevels + 1];
    for (int q = 0; q < m; q += 2) {
        const int a = candidates[q], b = candidates[q + 1];
        const __m128d g = _mm_set_pd(grid[b], grid[a]);
        __m128d j = _mm_loadu_pd(partial + q);
        const __m128d offset = _mm_sub_pd(
            total, _mm_mul_pd(ten, fastLog10x2(_mm_add_pd(othersV, _mm_set_pd(gridLinear[b], gridLinear[a])))));
        if (counted) {
            const __m128d e =
                clamp2(_mm_sub_pd(_mm_add_pd(_mm_add_pd(offset, g), activity), level), errorLo, errorHi);
            j = _mm_add_pd(j, _mm_mul_pd(e, e));
        }
        for (int k = 0; k < held.n; ++k) {
            const __m128d e = clamp2(_mm_add_pd(offset, _mm_set1_pd(held.shift[k])), errorLo, errorHi);
            j = _mm_add_pd(j, _mm_mul_pd(e, e));
        }
        _mm_store_pd(sums + q, j);
    }
    int chosen = keep;
    for (int q = 0; q < m; ++q)
        if (sums[q] < best) best = sums[q], chosen = candidates[q];
    return chosen;
}
#endif

// The two grids the packet carries, in dB and as power ratios (one entry more than the finer
// grid holds: the search takes the candidates two at a time).
struct LevelGrid {
    int levels = 0;
    double db[kMaxLevels + 1] = {}, linear[kMaxLevels + 1] = {};
    explicit LevelGrid(int stepDb) : levels(2 * int(kRangeDb) / stepDb + 1) {
        for (int i = 0; i < levels; ++i) {
            db[i] = double(stepDb * i) - kRangeDb;
            linear[i] = std::pow(10.0, db[i] / 10.0);
        }
        for (int i = levels; i <= kMaxLevels; ++i) db[i] = db[levels - 1], linear[i] = linear[levels - 1];
    }
};
const LevelGrid kFineGrid(3), kCoarseGrid(6);

using BandFacts = BandLevelFacts;

BandFacts bandFacts(const double* powers, bool withLfe) {
    BandFacts f;
    double loudest = 0.0, total = 0.0;
    for (int c = 0; c < kCueChannels; ++c) {
        if (c == kLfe && !withLfe) continue;
        loudest = std::max(loudest, powers[c]);
        total += powers[c];
    }
    f.silent = !(loudest > 0.0) || !std::isfinite(total);
    if (f.silent) return f;
    f.loudestDb = 10.0 * std::log10(loudest);
    f.totalDb = 10.0 * std::log10(total);
    for (int c = 0; c < kCueChannels; ++c) f.levelDb[c] = 10.0 * std::log10(std::max(powers[c], kTiny));
    return f;
}

void activityLevels(const float* activity, double* db) {
    for (int c = 0; c < kCueChannels; ++c) db[c] = activity[c] > 0.0f ? 20.0 * std::log10(double(activity[c])) : kSilentDb;
}

// A channel takes part in a band's choice when it is included (the LFE in the first band only)
// and lies within kQuietDb of the band's loudest channel.
inline bool audible(const BandFacts& facts, int c, bool withLfe) {
    return (c != kLfe || withLfe) && facts.levelDb[c] >= facts.loudestDb - kQuietDb;
}

// The choice's view of one band; false for silence (every level 0 dB, nothing to choose).
bool setUp(Problem& p, const double* powers, const BandFacts& facts, bool withLfe, const double* activityDb,
           const BandLevelChoice& rule, const double* shiftDb, double audibleFloor) {
    p.weight = rule.differenceWeight;
    for (int c = 0; c < kCueChannels; ++c) p.included[c] = c != kLfe || withLfe;
    if (facts.silent) return false;
    p.total = facts.totalDb;
    for (int c = 0; c < kCueChannels; ++c) {
        p.level[c] = facts.levelDb[c];
        p.audible[c] = audible(facts, c, withLfe);
        p.counted[c] = p.audible[c] && powers[c] >= audibleFloor;
        if (shiftDb && p.audible[c]) p.level[c] += shiftDb[c];
        p.activityDb[c] = activityDb[c];
    }
    for (int c = 1; c < kCueChannels; ++c)
        p.difference[c] = std::clamp(p.level[c] - p.level[0], -kRangeDb, kRangeDb);
    return true;
}

double chooseLevels(const double* powers, const BandFacts& facts, bool withLfe, const float* activity,
                    const double* activityDb, int stepDb, const BandLevelChoice& rule, uint8_t* indices,
                    const double* shiftDb, double audibleFloor) {
    const int centre = int(kRangeDb) / stepDb;
    const int levels = 2 * centre + 1;
    for (int q = 0; q < kCueLevelPairs; ++q) indices[q] = uint8_t(centre);
    if (!withLfe) indices[kLfe - 1] = 0;
    Problem p;
    if (!setUp(p, powers, facts, withLfe, activityDb, rule, shiftDb, audibleFloor)) return 0.0;
    const double loudestDb = facts.loudestDb;

    const LevelGrid& table = stepDb == 6 ? kCoarseGrid : kFineGrid;
    const double* grid = table.db;
    const double* gridLinear = table.linear;
    // Start from the reference held at most kStartReferenceDb below the loudest channel.
    const double reference = std::max(p.level[0], loudestDb - kStartReferenceDb);
    int index[kCueChannels] = {centre};
    double x[kCueChannels] = {0.0}, linear[kCueChannels] = {1.0};
    for (int c = 1; c < kCueChannels; ++c) {
        const double d = p.audible[c] ? std::clamp(p.level[c] - reference, -kRangeDb, kRangeDb) : -kRangeDb;
        index[c] = std::clamp(int(std::lround(d / stepDb)) + centre, 0, levels - 1);
        x[c] = grid[index[c]];
        linear[c] = gridLinear[index[c]];
    }
    // With L audible, at full activity like every audible channel, and every audible channel
    // within the range of it, the levels against L rebuild both the levels and the differences:
    // nothing to trade, the rounded differences stand.
    bool conflict = !p.audible[0];
    for (int c = 0; c < kCueChannels && !conflict; ++c)
        if (p.audible[c])
            conflict = activity[c] < 1.0f || std::fabs(p.level[c] - p.level[0]) > kRangeDb;
    double best = cost(p, x, linear);
    // Coordinate descent: each audible channel in turn takes its best level with the others held.
    // A channel whose companions have not moved since its last step would keep its level, and is
    // skipped.
    int moves = 0, settledAt[kCueChannels];
    std::fill(settledAt, settledAt + kCueChannels, -1);
    for (int pass = 0; conflict && pass < kMaxPasses; ++pass) {
        bool moved = false;
        for (int c = 1; c < kCueChannels; ++c) {
            if (!p.audible[c] || settledAt[c] == moves) continue;
#if VELMORA_LEVEL_SEARCH_SSE2
            const int chosen = rule.pairedSearch
                                   ? bestLevelOfPairs(p, c, index[c], x, linear, grid, gridLinear, levels, best)
                                   : bestLevelOf(p, c, index[c], x, linear, grid, gridLinear, levels, best);
#else
            const int chosen = bestLevelOf(p, c, index[c], x, linear, grid, gridLinear, levels, best);
#endif
            if (chosen != index[c]) {
                index[c] = chosen;
                x[c] = grid[chosen];
                linear[c] = gridLinear[chosen];
                moved = true;
                ++moves;
            }
            settledAt[c] = moves;
        }
        if (!moved) break;
    }
    for (int c = 1; c < kCueChannels; ++c) indices[c - 1] = uint8_t(index[c]);
    return best;
}

}  // namespace

double bandLevelCost(const double* powers, bool withLfe, const float* activity, int stepDb,
                     const BandLevelChoice& rule, const uint8_t* indices, const double* shiftDb, double audibleFloor,
                     double* centred) {
    if (centred)
        for (int q = 0; q < kCueLevelPairs; ++q) centred[q] = 0.0;
    double activityDb[kCueChannels];
    activityLevels(activity, activityDb);
    Problem p;
    if (!setUp(p, powers, bandFacts(powers, withLfe), withLfe, activityDb, rule, shiftDb, audibleFloor)) return 0.0;
    const LevelGrid& table = stepDb == 6 ? kCoarseGrid : kFineGrid;
    const int centre = int(kRangeDb) / stepDb;
    double x[kCueChannels] = {0.0}, linear[kCueChannels] = {1.0};
    for (int c = 1; c < kCueChannels; ++c) {
        const int i = std::clamp(int(indices[c - 1]), 0, table.levels - 1);
        x[c] = table.db[i];
        linear[c] = table.linear[i];
    }
    const double j = cost(p, x, linear);
    for (int c = 1; centred && c < kCueChannels; ++c) {
        if (!p.included[c]) continue;
        const double keepX = x[c], keepLinear = linear[c];
        x[c] = table.db[centre];
        linear[c] = table.linear[centre];
        centred[c - 1] = cost(p, x, linear) - j;
        x[c] = keepX;
        linear[c] = keepLinear;
    }
    return j;
}

double chooseBandLevels(const double* powers, bool withLfe, const float* activity, int stepDb,
                        const BandLevelChoice& rule, uint8_t* indices, const double* shiftDb, double audibleFloor) {
    double activityDb[kCueChannels];
    activityLevels(activity, activityDb);
    return chooseLevels(powers, bandFacts(powers, withLfe), withLfe, activity, activityDb, stepDb, rule, indices,
                        shiftDb, audibleFloor);
}

void modelBandLevels(const double* powers, bool withLfe, const float* activity, int stepDb, const uint8_t* indices,
                     double* levelsDb) {
    const LevelGrid& table = stepDb == 6 ? kCoarseGrid : kFineGrid;
    const int centre = int(kRangeDb) / stepDb;
    double total = 0.0, sum = 0.0;
    double x[kCueChannels] = {};
    for (int c = 0; c < kCueChannels; ++c) {
        if (c == kLfe && !withLfe) continue;
        total += powers[c];
        const int i = c == 0 ? centre : std::clamp(int(indices[c - 1]), 0, table.levels - 1);
        x[c] = table.db[i];
        sum += table.linear[i];
    }
    const double offset = total > 0.0 ? 10.0 * std::log10(total / sum) : kSilentDb;
    for (int c = 0; c < kCueChannels; ++c) {
        const bool silent = (c == kLfe && !withLfe) || !(activity[c] > 0.0f) || !(total > 0.0);
        levelsDb[c] = silent ? kSilentDb : offset + x[c] + 20.0 * std::log10(double(activity[c]));
    }
}

void frameLevelFacts(const FrameLevelInputs& in, FrameLevelFacts& facts) {
    for (int b = 0; b < kCueBands; ++b) facts.band[b] = bandFacts(in.power[b], b == 0);
}

double chooseFrameLevels(const FrameLevelInputs& in, const float* activity, const BandLevelChoice& rule,
                         uint8_t (*fine)[kCueBands], uint8_t (*coarse)[kCueBands], const double (*shiftDb)[kCueChannels],
                         const FrameLevelFacts* frameFacts) {
    double activityDb[kCueChannels];
    activityLevels(activity, activityDb);
    double sum = 0.0;
    uint8_t f[kCueLevelPairs], c[kCueLevelPairs];
    for (int b = 0; b < kCueBands; ++b) {
        const double* shift = shiftDb ? shiftDb[b] : nullptr;
        const BandFacts facts = frameFacts ? frameFacts->band[b] : bandFacts(in.power[b], b == 0);
        sum += chooseLevels(in.power[b], facts, b == 0, activity, activityDb, 3, rule, f, shift, in.audibleFloor[b]);
        if (coarse)
            chooseLevels(in.power[b], facts, b == 0, activity, activityDb, 6, rule, c, shift, in.audibleFloor[b]);
        for (int q = 0; q < kCueLevelPairs; ++q) {
            if (fine) fine[q][b] = f[q];
            if (coarse) coarse[q][b] = c[q];
        }
    }
    return sum;
}

double chooseFrameFineLevels(const FrameLevelInputs& in, const float* activity, const BandLevelChoice& rule,
                             const FrameLevelFacts& facts, FrameFineChoice& out, const FrameFineChoice* base,
                             int changed) {
    double activityDb[kCueChannels];
    activityLevels(activity, activityDb);
    double sum = 0.0;
    uint8_t f[kCueLevelPairs];
    for (int b = 0; b < kCueBands; ++b) {
        const BandFacts& band = facts.band[b];
        // Only an audible channel's activity enters the choice, L's everywhere.
        const bool takesPart = changed <= 0 || band.silent || audible(band, changed, b == 0);
        if (base && !takesPart) {
            out.cost[b] = base->cost[b];
            for (int q = 0; q < kCueLevelPairs; ++q) out.fine[q][b] = base->fine[q][b];
        } else {
            out.cost[b] = chooseLevels(in.power[b], band, b == 0, activity, activityDb, 3, rule, f, nullptr,
                                       in.audibleFloor[b]);
            for (int q = 0; q < kCueLevelPairs; ++q) out.fine[q][b] = f[q];
        }
        sum += out.cost[b];
    }
    return sum;
}

void chooseFrameCoarseLevels(const FrameLevelInputs& in, const float* activity, const BandLevelChoice& rule,
                             uint8_t (*coarse)[kCueBands], const FrameLevelFacts* frameFacts) {
    double activityDb[kCueChannels];
    activityLevels(activity, activityDb);
    uint8_t c[kCueLevelPairs];
    for (int b = 0; b < kCueBands; ++b) {
        chooseLevels(in.power[b], frameFacts ? frameFacts->band[b] : bandFacts(in.power[b], b == 0), b == 0, activity,
                     activityDb, 6, rule, c, nullptr, in.audibleFloor[b]);
        for (int q = 0; q < kCueLevelPairs; ++q) coarse[q][b] = c[q];
    }
}

bool mayFadeOut(const FrameLevelInputs& in, int channel, bool fading) {
    const double range = std::pow(10.0, -kRangeDb / 10.0);
    // The LFE takes part in the lowest band only: above it it has no power to lie below anything.
    const int bands = channel == kLfe ? 1 : kCueBands;
    int below = 0;
    for (int b = 0; b < bands; ++b) {
        double loudest = 0.0;
        for (int c = 0; c < kCueChannels; ++c) loudest = std::max(loudest, in.power[b][c]);
        below += in.power[b][channel] < loudest * range;
    }
    // A fade under way goes on while the channel lies that far below in a quarter of the bands:
    // held to half, it stopped and started again as the channel rose into a few more bands (dialogue
    // and fly-bys: level 0.03 to 0.06 dB RMS closer, L's flag changing a tenth to a fifth less often).
    return (fading ? 4 : 2) * below >= bands;
}

float activityKeep(int32_t sampleRate) {
    constexpr double kTimeConstantSeconds = 0.01865;
    return sampleRate > 0 ? float(576.0 / (kTimeConstantSeconds * sampleRate)) : 0.0f;
}

float nextActivity(float state, bool flag, float keep) {
    constexpr float kOff = 0.001f;
    const float e = flag ? 1.0f : keep * state;
    return e <= kOff ? 0.0f : e;
}

}  // namespace velmora

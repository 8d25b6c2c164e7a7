/*
 * Writes the side-information payload of one packet: the header, each frame's channel activity
 * flags, the level-difference group and then the coherence group. The level group has a PCM flag
 * per level pair, then a short-selector flag only when some pair is not PCM, then each pair's
 * data, then per-frame refinement bits. The selector form is costed both ways by bestLevelPlan and
 * the cheaper one is written. The budget overload decides refinement by costing the split indices
 * against the budget, then both overloads share writePayload.
 */
#include "spatial_payload_writer.h"

#include <cstring>

#include "cue_coding.h"

namespace velmora {

namespace {

// Header as this encoder writes it: not skipped, standard configuration, one additional group of
// type 3 (coherence) after the implicit level-difference group.
constexpr uint32_t kHeaderBits = 0x603;  // 0 1 1 000 000011
constexpr int kHeaderLength = 12;
constexpr int kLevelGroupCoherence = 3;
// The low six bits of the header carry the additional group's type, so the header cannot drift
// from the coherence group written below without failing to compile.
static_assert((kHeaderBits & 0x3F) == kLevelGroupCoherence);

// Frame 0 is never coded against the previous packet, so each packet decodes on its own.
constexpr bool kIndependent = true;

// The reference row handed to every level set, each band at coarse index 4, the 0 dB value of the
// reader's neutral payload.
const uint8_t kLevelCentre[kCueBands] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
const uint8_t kIccTopRow[kCueBands] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

struct LevelIndices {
    uint8_t coarse[2][kCueLevelPairs][kCueBands];
};

struct GroupPlan {
    bool shortSelector = false;
    CueSetPlan sets[kCueLevelPairs];
    int64_t bits = 0;  // PCM flags, short-selector flag, selectors and data
};

CueSetInput levelSet(const LevelIndices& idx, int pair) {
    return {idx.coarse[0][pair], idx.coarse[1][pair], kLevelCentre, cueBandsOfPair(pair), kCoarseLevels,
            kCoarseCentre, kCueEvenFamily};
}

// Costs every pair under both selector forms; the base of kCueLevelPairs bits counts one PCM flag
// per pair, and the one extra bit is the short-selector flag written only when some pair is not
// PCM. A tie keeps the full form.
GroupPlan bestLevelPlan(const LevelIndices& idx) {
    GroupPlan full, shortened;
    full.shortSelector = false;
    shortened.shortSelector = true;
    full.bits = shortened.bits = kCueLevelPairs;
    bool anyHuffmanFull = false, anyHuffmanShort = false;
    for (int p = 0; p < kCueLevelPairs; ++p) {
        planCueSetForms(levelSet(idx, p), kIndependent, full.sets[p], shortened.sets[p]);
        full.bits += full.sets[p].bits;
        shortened.bits += shortened.sets[p].bits;
        anyHuffmanFull |= !full.sets[p].pcm;
        anyHuffmanShort |= !shortened.sets[p].pcm;
    }
    if (anyHuffmanFull) full.bits += 1;
    if (anyHuffmanShort) shortened.bits += 1;
    return shortened.bits < full.bits ? shortened : full;
}

// One refinement bit for each coarse index off centre, across both frames; this matches the bits
// the refinement loop in writePayload emits.
int refinementBitCount(const LevelIndices& idx) {
    int count = 0;
    for (int f = 0; f < 2; ++f)
        for (int p = 0; p < kCueLevelPairs; ++p)
            for (int b = 0; b < cueBandsOfPair(p); ++b) count += idx.coarse[f][p][b] != kCoarseCentre;
    return count;
}

// Frame f's levels go as split fine indices (coarse index + refinement bit) when refine[f], else as
// the 9-level quantiser's indices.
int32_t writePayload(BitWriter& w, const CueSet& frame0, const CueSet& frame1, const bool refine[2],
                     PayloadInfo* info) {
    const CueSet* frames[2] = {&frame0, &frame1};
    w.reset();
    w.putBits(kHeaderBits, kHeaderLength);
    // The coarse indices actually coded: split from the fine indices for a refined frame, else the
    // frame's own 9-level indices.
    LevelIndices sent{};
    for (int f = 0; f < 2; ++f)
        for (int p = 0; p < kCueLevelPairs; ++p)
            for (int b = 0; b < cueBandsOfPair(p); ++b)
                sent.coarse[f][p][b] = uint8_t(refine[f] ? splitCoarse(frames[f]->fine[p][b]) : frames[f]->coarse[p][b]);
    const GroupPlan plan = bestLevelPlan(sent);

    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < kCueChannels; ++c) w.putBits(frames[f]->active[c] ? 1 : 0, 1);
    w.putBits(kIndependent ? 1 : 0, 1);
    bool anyHuffman = false;
    for (int p = 0; p < kCueLevelPairs; ++p) {
        w.putBits(plan.sets[p].pcm ? 1 : 0, 1);
        anyHuffman |= !plan.sets[p].pcm;
    }
    if (anyHuffman) w.putBits(plan.shortSelector ? 1 : 0, 1);
    for (int p = 0; p < kCueLevelPairs; ++p)
        writeCueSet(w, levelSet(sent, p), plan.sets[p], plan.shortSelector, kIndependent);

    // A frame whose coded indices all sit at the centre sends neither a refinement flag nor
    // refinement bits, so the reader must make the same test before reading the flag.
    for (int f = 0; f < 2; ++f) {
        bool anyOffCentre = false;
        for (int p = 0; p < kCueLevelPairs; ++p)
            for (int b = 0; b < cueBandsOfPair(p); ++b) anyOffCentre |= sent.coarse[f][p][b] != kCoarseCentre;
        if (!anyOffCentre) continue;
        w.putBits(refine[f] ? 1 : 0, 1);
        if (!refine[f]) continue;
        for (int p = 0; p < kCueLevelPairs; ++p)
            for (int b = 0; b < cueBandsOfPair(p); ++b)
                if (sent.coarse[f][p][b] != kCoarseCentre) w.putBits(uint32_t(splitBit(frames[f]->fine[p][b])), 1);
    }

    // Coherence: one set of 20 values per frame.
    const CueSetInput icc{frame0.icc, frame1.icc, kIccTopRow, kCueBands, kIccLevels, kIccTop, kCueOddFamily};
    CueSetPlan iccFull, iccShort;
    planCueSetForms(icc, kIndependent, iccFull, iccShort);
    // The added bit is the selector flag, which only a non-PCM coherence set writes.
    const int64_t fullBits = iccFull.bits + (iccFull.pcm ? 0 : 1);
    const int64_t shortBits = iccShort.bits + (iccShort.pcm ? 0 : 1);
    const bool iccShortSelector = shortBits < fullBits;
    const CueSetPlan& iccPlan = iccShortSelector ? iccShort : iccFull;
    w.putBits(kIndependent ? 1 : 0, 1);
    w.putBits(iccPlan.pcm ? 1 : 0, 1);
    if (!iccPlan.pcm) w.putBits(iccShortSelector ? 1 : 0, 1);
    writeCueSet(w, icc, iccPlan, iccShortSelector, kIndependent);

    if (info) {
        // Reports refinement only when both frames were refined.
        info->refined = refine[0] && refine[1];
        info->levelPcmSets = 0;
        for (const auto& s : plan.sets) info->levelPcmSets += s.pcm;
        info->iccPcm = iccPlan.pcm;
        info->levelBits = plan.bits;
        for (int f = 0; f < 2; ++f)
            if (refine[f]) {
                LevelIndices one{};
                std::memcpy(one.coarse[0], sent.coarse[f], sizeof one.coarse[0]);
                info->levelBits += refinementBitCount(one);
            }
    }
    return w.flush();
}

}  // namespace

// For example, 44100 Hz gives 576 × 20000 / 44100 = 261.2, truncated to 261 bits, and 48000 Hz
// gives 240; a rate of zero or below yields a budget of 0.
int32_t refinementBudget(int32_t sampleRate) { return sampleRate > 0 ? int32_t(576LL * 20000 / sampleRate) : 0; }

int32_t writeSpatialPayload(BitWriter& w, const CueSet& frame0, const CueSet& frame1, int32_t budget,
                            PayloadInfo* info) {
    // Level resolution: the fine indices split into coarse index + refinement bit when that fits
    // the budget, else the 9-level quantiser.
    LevelIndices split{};
    for (int p = 0; p < kCueLevelPairs; ++p)
        for (int b = 0; b < cueBandsOfPair(p); ++b) {
            split.coarse[0][p][b] = uint8_t(splitCoarse(frame0.fine[p][b]));
            split.coarse[1][p][b] = uint8_t(splitCoarse(frame1.fine[p][b]));
        }
    // Both frames are costed at the split resolution, and the single outcome applies to both. A
    // cost exactly equal to the budget still refines.
    const bool refined = bestLevelPlan(split).bits + refinementBitCount(split) <= budget;
    const bool refine[2] = {refined, refined};
    return writePayload(w, frame0, frame1, refine, info);
}

// No budget is consulted here: each frame's resolution is taken from refine as given.
int32_t writeSpatialPayload(BitWriter& w, const CueSet& frame0, const CueSet& frame1, const bool refine[2],
                            PayloadInfo* info) {
    return writePayload(w, frame0, frame1, refine, info);
}

}  // namespace velmora

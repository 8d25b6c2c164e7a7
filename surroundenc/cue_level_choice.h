// Choice of the level cues of one cue band. The side information sends every channel's level
// against L within +-24 dB; the decoder rebuilds the channels' levels from those cues and the
// down-mix's total power. When L lies far below the loudest channel the range cannot carry both
// the channels' own levels and their differences against L, so the writer picks, on the grid the
// packet carries, the cues whose decoded result is closest to the original in both.
#pragma once
#include <cstdint>

#include "cue_types.h"

namespace velmora {

struct BandLevelChoice {
    // Weight of the squared error of each channel's level against L, relative to the squared
    // error of the channel's own level (after the decoder's power normalisation): 1.5^2, so that
    // a 2 dB slip of a difference costs as much as a 3 dB slip of a level. The image rests on
    // the differences; a channel a little too loud or too soft as a whole is heard less. Measured
    // on varied material, 1 to 4 trade the two errors smoothly against each other.
    double differenceWeight = 2.25;
    // Where the build has SSE2, the search weighs its candidates two at a time; false: one at a
    // time (the same choices, bit for bit; tests compare the two).
    bool pairedSearch = true;
};

// What the level choice of one analysis frame rests on.
struct FrameLevelInputs {
    double power[kCueBands][kCueChannels] = {};  // band powers (the LFE's 0 above band 0)
    float activity[kCueChannels] = {};           // the decoder's activity state in the frame
    uint8_t ruleActive[kCueChannels] = {};       // flags by the sample and quiet rules
    double audibleFloor[kCueBands] = {};         // band power below which nothing is heard
};

// powers[c]: band power of each of the six channels (L R C LFE Ls Rs); withLfe: the LFE takes
// part in this band; activity[c]: the decoder's activity state of each channel for this frame
// (1 = playing, 0 = faded out), which scales the channel after the power normalisation. stepDb: 3 (the 17-level grid) or 6 (the 9-level grid), nothing else. Writes the index of
// each of the five pairs R C LFE Ls Rs against L (centre = 24 / stepDb); the LFE's index is the
// lowest one when it takes no part.
// shiftDb (may be null): per channel, how much louder than its power says each audible channel is
// to be aimed at, in dB (the refinement's correction for what the synthesis makes of the cues).
// Returns the squared error of the chosen cues (0 for silence).
// audibleFloor: the errors of a channel whose power lies below it do not count, however close to
// the loudest it lies (its level is still chosen, as for any channel within 40 dB of the loudest).
double chooseBandLevels(const double* powers, bool withLfe, const float* activity, int stepDb,
                        const BandLevelChoice& rule, uint8_t* indices, const double* shiftDb = nullptr,
                        double audibleFloor = 0.0);

// The squared error of the given indices, as the choice above weighs it; centred (may be null)
// receives for each pair how much the error grows when that level alone is sent at 0 dB.
double bandLevelCost(const double* powers, bool withLfe, const float* activity, int stepDb,
                     const BandLevelChoice& rule, const uint8_t* indices, const double* shiftDb = nullptr,
                     double audibleFloor = 0.0, double* centred = nullptr);

// The level of each channel (dB) that the decoder rebuilds from the given indices, as the choice
// above models it: the band's total power shared out by the levels, times the activity.
void modelBandLevels(const double* powers, bool withLfe, const float* activity, int stepDb, const uint8_t* indices,
                     double* levelsDb);

// What the choice of a band's levels derives from its powers alone (dB), whatever the activity,
// grid or shift: a frame's are worked out once for all the choices made for it.
struct BandLevelFacts {
    double levelDb[kCueChannels] = {};
    double totalDb = 0.0, loudestDb = 0.0;
    bool silent = true;
};
struct FrameLevelFacts {
    BandLevelFacts band[kCueBands];
};
void frameLevelFacts(const FrameLevelInputs& in, FrameLevelFacts& facts);

// The levels of a whole frame on the 17-level grid and (coarse not null) the 9-level grid; fine
// may be null too (the cost alone). shiftDb as above, per band. Returns the 17-level grid's
// squared error summed over the bands. facts (may be null): frameLevelFacts of `in`.
double chooseFrameLevels(const FrameLevelInputs& in, const float* activity, const BandLevelChoice& rule,
                         uint8_t (*fine)[kCueBands], uint8_t (*coarse)[kCueBands],
                         const double (*shiftDb)[kCueChannels] = nullptr, const FrameLevelFacts* facts = nullptr);

// One frame's levels on the 17-level grid, band by band, with each band's squared error.
struct FrameFineChoice {
    double cost[kCueBands] = {};
    uint8_t fine[kCueLevelPairs][kCueBands] = {};
};
// chooseFrameLevels on the 17-level grid without shift, band by band into `out`; returns the same
// sum. With `base` (chosen for the same inputs and an activity that differs in channel `changed`
// alone), the bands where that channel takes no part in the choice (it lies too far below the
// loudest channel, or is the LFE above its band) take base's result unchanged: the choice there
// does not depend on its activity. L, which every level refers to, takes part everywhere.
double chooseFrameFineLevels(const FrameLevelInputs& in, const float* activity, const BandLevelChoice& rule,
                             const FrameLevelFacts& facts, FrameFineChoice& out, const FrameFineChoice* base = nullptr,
                             int changed = -1);

// The levels of a whole frame on the 9-level grid alone (no shift).
void chooseFrameCoarseLevels(const FrameLevelInputs& in, const float* activity, const BandLevelChoice& rule,
                             uint8_t (*coarse)[kCueBands], const FrameLevelFacts* facts = nullptr);

// A channel that may do better faded out than held by the range of the levels against L: one
// that lies more than the range below the loudest channel in at least half of the cue bands (the
// LFE: in its band), or, when it is fading already (`fading`: its flag was off last frame), in a
// quarter of them. Tried for any channel, the fade served as a finer step of the level grid:
// flags went on and off from one frame to the next (a 3 dB flutter) for a few tenths of a dB on
// the meter.
bool mayFadeOut(const FrameLevelInputs& in, int channel, bool fading = false);

// The decoder's activity: per 576-sample frame the state keeps this share when the flag is off
// (0.7 at 44100 Hz) and is 1 at once when it is on; a state of 0.001 or less is 0.
float activityKeep(int32_t sampleRate);
float nextActivity(float state, bool flag, float keep);

}  // namespace velmora

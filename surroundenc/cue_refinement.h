// Closed-loop refinement of the level cues. A frame's cues are chosen for the band powers of its
// own block; the decoder, though, cross-fades every block with its neighbours (the overlap-add)
// and rebuilds each channel from a base signal whose power moves in time differently from the
// channel's own. Before a frame's cues are written, the writer therefore decodes its own down-mix
// with them, running the decoder's synthesis core, and compares the decoded channels with the
// original on the frame's block and halfway to each neighbour; the levels are then chosen again,
// each aimed higher or lower by what the decoded result lacked or had too much of.
#pragma once
#include <atomic>
#include <cstdint>

#include "cue_level_choice.h"
#include "cue_types.h"
#include "erb_partition.h"
#include "real_fft.h"
#include "synth_core.h"

namespace velmora {

class CueRefiner {
public:
    // Frames the analysis must have run beyond the refined one: the decoded output halfway to the
    // next block needs the blocks up to two frames later, whose down-mix the overlap-add finishes
    // one frame after that.
    static constexpr int kLookahead = 3;

    bool init(int32_t sampleRate, const ErbPartition& cueBands, const float* window);
    // Analysis frame n (counted from 0 since init): its 576 new input samples (six channels
    // interleaved) and the 576 down-mix samples of each side that its overlap-add finished (the
    // input time of frame n - 1). The same sample scale throughout.
    void addFrame(const float* input, const float* mixLeft, const float* mixRight);
    // Chooses the levels of frame n again (fine and coarse grid), for the decoded result. Frames
    // are refined in order, each once; `next` are the cue sets of frames n + 1 and n + 2 as they
    // stand. Without enough frames analysed the cues stay as they are and false is returned;
    // either way the frame's cues go into the running copy of the decoder. shift (may be null)
    // receives the aim of each level as chooseFrameLevels took it (0 when not refined).
    // deferFinal: the frame goes into the running decoder only when the refiner is next used
    // (the caller wants the levels first, to write them).
    bool refine(int64_t frame, CueSet& cues, const FrameLevelInputs& inputs, const CueSet* const next[2],
                const BandLevelChoice& rule, double (*shift)[kCueChannels] = nullptr, bool deferFinal = false);
    // Runs ahead the part of frame n's refinement that the down-mix of frame n + 2 is not needed
    // for: the trial decode of blocks n and n + 1 with `cues` and `next` (frame n + 1's) and the
    // comparison halfway to the previous block, step by step, until that down-mix arrives (then
    // the refinement itself can run). refine() takes over what was done when it is given the same
    // cues and the running decoder has not moved meanwhile. False when frame n is not the next one
    // to refine or its blocks' down-mix is not finished.
    bool prepare(int64_t frame, const CueSet& cues, const CueSet& next);
    // Marks the running copy of the decoder before the frames of one packet are refined, and runs
    // those frames again from the mark with the levels as written (a crowded packet sends a frame
    // in 6 dB steps, or some levels at 0 dB: `changed`), so that the frames after them are
    // refined for what the decoder really did.
    void markPacket();
    void replayPacket(const CueSet* written, const bool* fine, int frames, bool changed);

private:
    static constexpr int kRing = 8192;  // samples of input, down-mix and decoded output kept
    static constexpr int kSpan = 4 * kSynthHop;  // the decoded stretch the comparison looks at

    void mixGranule(int64_t block, float* stereo) const;
    // Runs `core` over block `block` of the down-mix with `cues`; out[c]: kSynthHop samples.
    void decodeBlock(SynthesisCore& core, int64_t block, const CueSet& cues, float* const out[kCueChannels]);
    void runFinal(const CueSet& cues);
    void settle();  // runs a deferred frame into the running decoder
    // One step of the work prepare() runs ahead: span and trial decoder, block n, block n + 1,
    // the original's and the decoded band powers halfway to block n - 1, the decoded ones on
    // block n (whose output block n + 1 finishes) and the original's halfway to block n + 1.
    static constexpr int kTrialSteps = 7;
    void trialStep(int64_t frame, const CueSet& cues, const CueSet& next);
    bool begun(int64_t frame, const CueSet& cues, const CueSet& next) const;
    // Band powers of six channels over kSynthBlock samples of `span` (kSpan per channel) from `at`.
    void measure(const float (*span)[kSpan], int at, double (*out)[kCueChannels]);

    ErbPartition bands_;
    const float* window_ = nullptr;
    RealFft1024 fft_;
    SynthesisCore final_;  // the decoder as it stands after the frames refined so far
    SynthesisCore trial_;
    SynthesisCore marked_;  // final_ at the start of the packet being written
    // Written by addFrame, read by refine, which may run on another thread (the positions of the
    // rings that refine reads are never the ones addFrame writes meanwhile).
    std::atomic<int64_t> framesAdded_{0};
    int64_t framesFinal_ = 0;  // blocks final_ has run
    int64_t framesMarked_ = 0;
    CueSet replayed_;
    float input_[kCueChannels][kRing] = {};
    float mix_[2][kRing] = {};
    float decoded_[kCueChannels][kRing] = {};  // final_'s output by input time
    float original_[kCueChannels][kSpan] = {};
    float trialDecoded_[kCueChannels][kSpan] = {};
    float granuleIn_[2 * kSynthHop] = {};
    float granuleOut_[kCueChannels][kSynthHop] = {};
    float frame_[kSynthBlock] = {};
    float re_[kCueChannels][kErbBins] = {}, im_[kCueChannels][kErbBins] = {};
    // Every block of the down-mix is decoded four times (three trials and the final run): its
    // input spectra are kept for the blocks in play, by block number (-1: none).
    static constexpr int kSpectraKept = 8;
    SynthInputSpectra spectra_[kSpectraKept] = {};
    int64_t spectraBlock_[kSpectraKept] = {};
    SynthInputSpectra unkept_ = {};  // a block whose down-mix is not finished yet
    // The original's band powers halfway to the next block are the next frame's halfway to the
    // previous one: kept for that frame.
    double originalAhead_[kCueBands][kCueChannels] = {};
    int64_t originalAheadFrame_ = -1;
    // What trialStep left: how far, for which frame, with which cues, after how many final runs.
    int begunSteps_ = 0;
    int64_t begunFrame_ = -1;
    int64_t begunAfter_ = -1;
    int64_t finalRuns_ = 0;  // blocks final_ has run, replays included
    uint8_t begunFine_[2][kCueLevelPairs][kCueBands] = {};
    uint8_t begunActive_[2][kCueChannels] = {};
    CueSet deferred_;  // a frame refined with deferFinal, not yet run into final_
    bool finalDeferred_ = false;
    // Band powers at the compared places (kOffsets), as far as measured.
    double placeOriginal_[3][kCueBands][kCueChannels] = {};
    double placeDecoded_[3][kCueBands][kCueChannels] = {};
};

}  // namespace velmora

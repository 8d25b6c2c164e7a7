#include "cue_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "spatial_cue_estimation.h"

namespace velmora {

namespace {

constexpr int kHop = kSynthHop;
constexpr int kLfe = 3;
constexpr int kFineStepDb = 3;
constexpr double kTiny = 1e-20;
// Block n covers input samples 576 n - 448 ... 576 n + 575; the compared span starts two
// granules before granule n, so the block starts 704 samples into it. The decoded result is
// compared on the block itself and halfway to each neighbour (the places furthest from any
// block's own cues), all three weighed alike.
constexpr int kBlockInSpan = 2 * kHop - (kSynthBlock - kHop);  // 704
constexpr int kOffsets[] = {-kHop / 2, 0, kHop / 2};
static_assert(kOffsets[0] < 0 && kOffsets[1] == 0 && kOffsets[2] > 0, "behind, on and ahead of the block");
// A correction larger than this is not trusted: the base signal holds next to nothing of the
// channel there (or the channel is about to start or stop), and no level fixes that.
constexpr double kMaxShiftDb = 6.0;

// dst[n] = ring[t % Ring] for t = start + n (0 before the stream's start), n < count.
template <int Ring>
void copyFromRing(const float* ring, int64_t start, int count, float* dst) {
    int n = 0;
    for (; n < count && start + n < 0; ++n) dst[n] = 0.0f;
    while (n < count) {
        const int at = int((start + n) & (Ring - 1));
        const int run = std::min(count - n, Ring - at);
        std::memcpy(dst + n, ring + at, sizeof(float) * size_t(run));
        n += run;
    }
}

}  // namespace

bool CueRefiner::init(int32_t sampleRate, const ErbPartition& cueBands, const float* window) {
    bands_ = cueBands;
    window_ = window;
    framesAdded_ = 0;
    framesFinal_ = 0;
    std::memset(input_, 0, sizeof input_);
    std::memset(mix_, 0, sizeof mix_);
    std::memset(decoded_, 0, sizeof decoded_);
    std::fill(std::begin(spectraBlock_), std::end(spectraBlock_), int64_t(-1));
    originalAheadFrame_ = -1;
    finalDeferred_ = false;
    return final_.setup(sampleRate) && trial_.setup(sampleRate) && marked_.setup(sampleRate);
}

void CueRefiner::addFrame(const float* input, const float* mixLeft, const float* mixRight) {
    const int64_t at = framesAdded_ * kHop;
    // In runs up to the end of the rings, a channel at a time.
    for (int n = 0; n < kHop;) {
        const size_t i = size_t((at + n) & (kRing - 1));
        const int run = int(std::min<int64_t>(kHop - n, kRing - int64_t(i)));
        for (int c = 0; c < kCueChannels; ++c)
            for (int k = 0; k < run; ++k) input_[c][i + size_t(k)] = input[(n + k) * kCueChannels + c];
        n += run;
    }
    // The overlap-add of frame n finishes the down-mix of frame n - 1.
    for (int n = 0; n < kHop;) {
        const size_t m = size_t((at - kHop + n) & (kRing - 1));
        const int run = int(std::min<int64_t>(kHop - n, kRing - int64_t(m)));
        std::memcpy(&mix_[0][m], mixLeft + n, sizeof(float) * size_t(run));
        std::memcpy(&mix_[1][m], mixRight + n, sizeof(float) * size_t(run));
        n += run;
    }
    ++framesAdded_;
}

void CueRefiner::settle() {
    if (!finalDeferred_) return;
    finalDeferred_ = false;
    runFinal(deferred_);
}

void CueRefiner::markPacket() {
    settle();
    marked_.continueFrom(final_);
    framesMarked_ = framesFinal_;
}

void CueRefiner::replayPacket(const CueSet* written, const bool* fine, int frames, bool changed) {
    settle();
    for (int f = 0; f < frames; ++f) changed |= !fine[f];
    if (!changed || framesFinal_ != framesMarked_ + frames) return;
    final_.continueFrom(marked_);
    framesFinal_ = framesMarked_;
    ++finalRuns_;
    for (int f = 0; f < frames; ++f) {
        replayed_ = written[f];
        // Coarse index k means 6 (k - 4) dB, fine index 2k the same level.
        if (!fine[f])
            for (int p = 0; p < kCueLevelPairs; ++p)
                for (int b = 0; b < kCueBands; ++b) replayed_.fine[p][b] = uint8_t(2 * written[f].coarse[p][b]);
        runFinal(replayed_);
    }
}

void CueRefiner::mixGranule(int64_t block, float* stereo) const {
    for (int n = 0; n < kHop; ++n) {
        const size_t i = size_t((block * kHop + n) & (kRing - 1));
        stereo[2 * n] = mix_[0][i];
        stereo[2 * n + 1] = mix_[1][i];
    }
}

void CueRefiner::decodeBlock(SynthesisCore& core, int64_t block, const CueSet& cues, float* const out[kCueChannels]) {
    const GranuleCues granule{cues.fine, cues.active};
    mixGranule(block, granuleIn_);
    // The spectra follow from this block's down-mix and the end of the one before, both final once
    // the frame after the block has been added; every core runs the blocks in order.
    if (block < 0 || framesAdded_ < block + 2) {
        core.granule(granuleIn_, 2, granule, unkept_, false, out);
        return;
    }
    const size_t slot = size_t(block % kSpectraKept);
    const bool known = spectraBlock_[slot] == block;
    core.granule(granuleIn_, 2, granule, spectra_[slot], known, out);
    spectraBlock_[slot] = block;
}

void CueRefiner::runFinal(const CueSet& cues) {
    float* out[kCueChannels];
    for (int c = 0; c < kCueChannels; ++c) out[c] = granuleOut_[c];
    decodeBlock(final_, framesFinal_, cues, out);
    ++finalRuns_;
    // Block k finishes the output of granule k - 1.
    const int64_t at = (framesFinal_ - 1) * kHop;
    for (int c = 0; c < kCueChannels; ++c)
        for (int n = 0; n < kHop; ++n) decoded_[c][size_t((at + n) & (kRing - 1))] = granuleOut_[c][n];
    ++framesFinal_;
}

void CueRefiner::measure(const float (*span)[kSpan], int at, double (*out)[kCueChannels]) {
    float power[kCueChannels][kCueBands];
    const float* re[kCueChannels];
    const float* im[kCueChannels];
    float* powers[kCueChannels];
    for (int c = 0; c < kCueChannels; ++c) {
        for (int n = 0; n < kSynthBlock; ++n) frame_[n] = span[c][at + n] * window_[n];
        fft_.forward(frame_, re_[c], im_[c]);
        re[c] = re_[c], im[c] = im_[c], powers[c] = power[c];
    }
    bandPowers(re, im, bands_, powers);
    for (int c = 0; c < kCueChannels; ++c)
        for (int b = 0; b < kCueBands; ++b) out[b][c] = power[c][b];
}

void CueRefiner::trialStep(int64_t frame, const CueSet& cues, const CueSet& next) {
    switch (begunSteps_) {
        case 0: {
            // The decoder's output over the span: final up to granule n - 2, then granules n - 1
            // ... n + 1 from a copy of the decoder running blocks n ... n + 2 with the cues as
            // they stand.
            const int64_t spanStart = (frame - 2) * kHop;
            for (int c = 0; c < kCueChannels; ++c) {
                copyFromRing<kRing>(input_[c], spanStart, kSpan, original_[c]);
                copyFromRing<kRing>(decoded_[c], spanStart, kHop, trialDecoded_[c]);
            }
            trial_.continueFrom(final_);
            begunFrame_ = frame;
            begunAfter_ = finalRuns_;
            const CueSet* sets[2] = {&cues, &next};
            for (int k = 0; k < 2; ++k) {
                std::memcpy(begunFine_[k], sets[k]->fine, sizeof begunFine_[k]);
                std::memcpy(begunActive_[k], sets[k]->active, sizeof begunActive_[k]);
            }
            break;
        }
        case 1:
        case 2: {
            const int k = begunSteps_ - 1;
            float* out[kCueChannels];
            for (int c = 0; c < kCueChannels; ++c) out[c] = trialDecoded_[c] + (k + 1) * kHop;
            decodeBlock(trial_, frame + k, k == 0 ? cues : next, out);
            break;
        }
        case 3:
            // Halfway to the previous block: the next frame's halfway to its next one.
            if (originalAheadFrame_ == frame) {
                std::memcpy(placeOriginal_[0], originalAhead_, sizeof placeOriginal_[0]);
            } else {
                measure(original_, kBlockInSpan + kOffsets[0], placeOriginal_[0]);
            }
            break;
        case 4:
        case 5: {
            // The decoded span up to block n ends within granule n, finished by block n + 1.
            const int place = begunSteps_ - 4;
            measure(trialDecoded_, kBlockInSpan + kOffsets[place], placeDecoded_[place]);
            break;
        }
        default:
            measure(original_, kBlockInSpan + kOffsets[2], placeOriginal_[2]);
            std::memcpy(originalAhead_, placeOriginal_[2], sizeof originalAhead_);
            originalAheadFrame_ = frame + 1;
            break;
    }
    ++begunSteps_;
}

bool CueRefiner::begun(int64_t frame, const CueSet& cues, const CueSet& next) const {
    if (begunSteps_ == 0 || begunFrame_ != frame || begunAfter_ != finalRuns_) return false;
    const CueSet* sets[2] = {&cues, &next};
    for (int k = 0; k < 2; ++k)
        if (std::memcmp(begunFine_[k], sets[k]->fine, sizeof begunFine_[k]) != 0 ||
            std::memcmp(begunActive_[k], sets[k]->active, sizeof begunActive_[k]) != 0)
            return false;
    return true;
}

bool CueRefiner::prepare(int64_t frame, const CueSet& cues, const CueSet& next) {
    settle();
    if (frame != framesFinal_ || framesAdded_ < frame + 3) return false;
    begunSteps_ = 0;
    while (begunSteps_ < kTrialSteps && framesAdded_ < frame + 1 + kLookahead) trialStep(frame, cues, next);
    return true;
}

bool CueRefiner::refine(int64_t frame, CueSet& cues, const FrameLevelInputs& inputs, const CueSet* const next[2],
                        const BandLevelChoice& rule, double (*shiftOut)[kCueChannels], bool deferFinal) {
    settle();
    if (shiftOut) std::memset(shiftOut, 0, sizeof(double) * kCueBands * kCueChannels);
    if (frame != framesFinal_ || framesAdded_ < frame + 1 + kLookahead) {
        if (frame == framesFinal_) runFinal(cues);
        return false;
    }
    if (!begun(frame, cues, *next[0])) begunSteps_ = 0;
    while (begunSteps_ < kTrialSteps) trialStep(frame, cues, *next[0]);
    begunSteps_ = 0;
    {
        float* out[kCueChannels];
        for (int c = 0; c < kCueChannels; ++c) out[c] = trialDecoded_[c] + 3 * kHop;
        decodeBlock(trial_, frame + 2, *next[1], out);
    }
    measure(trialDecoded_, kBlockInSpan + kOffsets[2], placeDecoded_[2]);
    std::memcpy(placeOriginal_[1], inputs.power, sizeof placeOriginal_[1]);
    double shift[kCueBands][kCueChannels] = {};
    for (int place = 0; place < int(std::size(kOffsets)); ++place) {
        const double (*original)[kCueChannels] = placeOriginal_[place];
        const double (*decoded)[kCueChannels] = placeDecoded_[place];
        for (int b = 0; b < kCueBands; ++b)
            for (int c = 0; c < kCueChannels; ++c) {
                if (c == kLfe && b > 0) continue;
                const double o = std::max(original[b][c], kTiny), d = std::max(decoded[b][c], kTiny);
                shift[b][c] += 10.0 * std::log10(o / d) / std::size(kOffsets);
            }
    }
    for (int b = 0; b < kCueBands; ++b) {
        // What the decoder made of the cues at the three places, less the deviation from the
        // original that the choice meant to make at the block (where the range forced a trade).
        uint8_t chosen[kCueLevelPairs];
        double model[kCueChannels];
        for (int q = 0; q < kCueLevelPairs; ++q) chosen[q] = cues.fine[q][b];
        modelBandLevels(inputs.power[b], b == 0, inputs.activity, kFineStepDb, chosen, model);
        for (int c = 0; c < kCueChannels; ++c) {
            const double meant = model[c] - 10.0 * std::log10(std::max(inputs.power[b][c], kTiny));
            shift[b][c] = inputs.activity[c] > 0.0f ? std::clamp(shift[b][c] + meant, -kMaxShiftDb, kMaxShiftDb) : 0.0;
        }
        // A level already at the end of the range cannot go further: aimed beyond it, the choice
        // would move every other channel instead (a loud L and C bent by a channel 25 dB below
        // them). Against L it keeps its aim.
        for (int c = 1; c < kCueChannels; ++c) {
            const int index = cues.fine[c - 1][b];
            if ((index == 0 && shift[b][c] < shift[b][0]) || (index == kFineLevels - 1 && shift[b][c] > shift[b][0]))
                shift[b][c] = shift[b][0];
        }
    }
    chooseFrameLevels(inputs, inputs.activity, rule, cues.fine, cues.coarse, shift);
    if (shiftOut) std::memcpy(shiftOut, shift, sizeof shift);
    if (deferFinal) {
        deferred_ = cues;
        finalDeferred_ = true;
    } else {
        runFinal(cues);
    }
    return true;
}

}  // namespace velmora

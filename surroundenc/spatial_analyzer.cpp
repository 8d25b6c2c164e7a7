#include "spatial_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "background_task.h"
#include "bit_writer.h"
#include "cue_bands.h"
#include "cue_refinement.h"
#include "cue_types.h"
#include "downmix.h"
#include "real_fft.h"
#include "spatial_analysis_probe.h"
#include "spatial_cue_estimation.h"
#include "spatial_packet.h"
#include "spatial_payload_writer.h"
#include "taper_window.h"

using namespace velmora;

namespace {

constexpr int kChannels = 6;
constexpr int kHop = 576;
constexpr int kFrameLength = 1024;
constexpr int kFramesPerCall = 2;
constexpr int kMaxEncoderDelay = 576 * 16;
constexpr float kActivityThreshold = 16.0f;  // 16-bit scale

// A level of a crowded packet sent at 0 dB instead of its 3 dB step: it saves the level's
// refinement bit, and costs `cost` more squared error in the level choice.
struct LevelNudge {
    double cost = 0.0;
    uint8_t frame = 0, pair = 0, band = 0;
};

struct AnalyzerState {
    int32_t sampleRate = 0;
    int32_t encoderDelay = 0;
    int32_t pad = 0;     // extra down-mix delay making pad + 576 + encoder delay whole frames
    int32_t cueLag = 0;  // analysis frames between a frame's analysis and its packet slot
    int64_t frameCounter = 0;

    ErbPartition cueBands, eqBands;
    RealFft1024 fft;
    float window[kFrameLength] = {};
    float history[kChannels][kFrameLength] = {};
    float frame[kFrameLength] = {};
    float re[kChannels][kErbBins] = {};
    float im[kChannels][kErbBins] = {};
    float eqPower[kChannels][kErbMaxBands] = {};
    // The down-mix overwrites the spectra of its first terms (L and R) with its outputs: it gets
    // copies, and the cue estimation, which runs after it, the spectra as measured.
    float mixRe[kDownmixOutputs][kErbBins] = {};
    float mixIm[kDownmixOutputs][kErbBins] = {};
    uint8_t sampleActive[kCueChannels] = {};  // the current frame's channels above the threshold
    CueEstimator cues;
    EnergyDownmix downmix;
    float mixed[kDownmixOutputs][kHop] = {};

    std::vector<float> padRing;  // kDownmixOutputs x pad
    int32_t padPos = 0;

    std::vector<CueSet> slots;   // cueLag + 2 quantised frames waiting for their packet
    std::vector<FrameLevelInputs> slotInputs;  // what each slot's levels were chosen for
    CueRefiner refiner;
    bool refine = true;
    double aim[kFramesPerCall][kCueBands][kCueChannels] = {};  // the refinement's aim of the written slots
    LevelNudge nudges[kFramesPerCall * kCueLevelPairs * kCueBands];
    CueSet unnudged[kFramesPerCall];
    SpatialFrameCues last[kFramesPerCall];
    BitWriter writer;
    // The packet written last, run again by the refiner before the next packet's first slot.
    CueSet written[kFramesPerCall];
    bool writtenFine[kFramesPerCall] = {};
    bool writtenChanged = false;
    bool replayPending = false;
    int32_t packetBytes = 0;  // the packet in the writer

    // The refinement runs on a thread of its own, one slot at a time, while this thread analyses
    // the next frames and the caller codes the MP3 frames. Slot 1 is handed over as soon as the
    // call's first frame is down-mixed; its task writes the packet, and slot 0 of the next call
    // follows at once (its task also runs ahead what slot 1 can do before that call's down-mix).
    // taskFrame is the frame of the slot handed over.
    bool aside = true;  // the refinement may run on the worker
    bool workerFailed = false;
    bool firstSlotPosted = false;
    int64_t taskFrame = 0;
    BackgroundTask worker;  // last: stopped before anything it uses goes
};

void refineSlot(AnalyzerState& s, int64_t frame, int slot) {
    const size_t i = size_t(slot);
    if (frame < 0 || i + 2 >= s.slots.size()) return;
    const CueSet* next[2] = {&s.slots[i + 1], &s.slots[i + 2]};
    // The packet's last frame goes into the refiner's decoder when the next packet opens: the
    // packet is written first.
    s.refiner.refine(frame, s.slots[i], s.slotInputs[i], next, BandLevelChoice{}, s.aim[slot],
                     slot == kFramesPerCall - 1);
}

void writePacket(AnalyzerState& s, bool refine);

// Slot 0 opens a packet: the refiner first runs the packet before it again with the levels as
// written, then marks its running decoder, to do the same for this packet once it is written.
void openPacket(AnalyzerState& s) {
    if (s.replayPending) s.refiner.replayPacket(s.written, s.writtenFine, kFramesPerCall, s.writtenChanged);
    s.replayPending = false;
    s.refiner.markPacket();
}

void refineTask(void* context, int slot) {
    AnalyzerState& s = *static_cast<AnalyzerState*>(context);
    if (slot == 0) openPacket(s);
    refineSlot(s, s.taskFrame, slot);
    // The packet is written as soon as its last slot is refined, while the caller analyses.
    if (slot == kFramesPerCall - 1) writePacket(s, true);
    // Slot 0 runs while the caller codes the MP3 frames and slot 1 waits for the next frame's
    // down-mix: what slot 1 can do without it is done now.
    if (slot == 0 && s.slots.size() > 3) s.refiner.prepare(s.taskFrame + 1, s.slots[1], s.slots[2]);
}

// The worker must be idle.
void postRefinement(AnalyzerState& s, int64_t frame, int slot) {
    s.taskFrame = frame;
    s.worker.post(refineTask, &s, slot);
}

// The refinement of slot f needs the frames up to 3 after its own, all analysed before frame f
// of a call when the cue lag exceeds the look-ahead; the analysis writes only the slots from the
// cue lag on (from the cue lag less two once the slots have moved on) and the refiner's rings
// where the refinement does not read.
bool refineInBackground(AnalyzerState& s) {
    if (!s.refine || !s.aside || s.cueLag <= CueRefiner::kLookahead || s.workerFailed) return false;
    if (!s.worker.running() && !s.worker.start()) s.workerFailed = true;
    return !s.workerFailed;
}

void quantise(const CueFrame& in, const uint8_t* activity, CueSet& out) {
    std::memcpy(out.fine, in.fine, sizeof out.fine);
    std::memcpy(out.coarse, in.coarse, sizeof out.coarse);
    for (int b = 0; b < kCueBands; ++b) {
        const double raw = double(in.icc[b]);
        const double c = std::isnan(raw) ? 1.0 : std::clamp(raw, 0.0, 1.0);
        out.icc[b] = uint8_t(std::clamp(int(std::floor(c * 7.0 + 0.5)), 0, kIccLevels - 1));
    }
    std::memcpy(out.active, activity, kCueChannels);
}

// How far a frame's levels in 6 dB steps lie from its levels in 3 dB steps, summed over the
// channels and bands (dB): what refining the frame would gain.
int coarseLoss(const CueSet& set) {
    int sum = 0;
    for (int p = 0; p < kCueLevelPairs; ++p)
        for (int b = 0; b < cueBandsOfPair(p); ++b)
            sum += std::abs(3 * (int(set.fine[p][b]) - kFineCentre) - 6 * (int(set.coarse[p][b]) - kCoarseCentre));
    return sum;
}

// One 576-sample analysis frame, its signal side: history, activity, transform, down-mix. The
// down-mix comes first, so that the refinement waiting for it starts before the cues are
// estimated (analyseCues, from the same spectra).
void analyseSignal(AnalyzerState& s, const float* input, float* downmixOut) {
    // A1, A2: history and the activity of the new samples, all channels in one pass over the
    // interleaved input (six peaks side by side rather than one long chain of maxima).
    float* dst[kChannels];
    float peak[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) {
        float* h = s.history[c];
        std::memmove(h, h + kHop, sizeof(float) * (kFrameLength - kHop));
        dst[c] = h + (kFrameLength - kHop);
    }
    for (int n = 0; n < kHop; ++n) {
        const float* in = input + n * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            dst[c][n] = in[c];
            peak[c] = std::max(peak[c], std::fabs(in[c]));
        }
    }
    for (int c = 0; c < kChannels; ++c) s.sampleActive[c] = peak[c] > kActivityThreshold;
    // A3, A4: windowed transforms; the LFE keeps only the bins below the first cue-band edge.
    for (int c = 0; c < kChannels; ++c) {
        for (int n = 0; n < kFrameLength; ++n) s.frame[n] = s.history[c][n] * s.window[n];
        s.fft.forward(s.frame, s.re[c], s.im[c]);
    }
    for (int k = s.cueBands.edges[0]; k < kErbBins; ++k) {
        s.re[kDownmixLfeChannel][k] = 0.0f;
        s.im[kDownmixLfeChannel][k] = 0.0f;
    }
    {
        const float* re[kChannels];
        const float* im[kChannels];
        float* power[kChannels];
        for (int c = 0; c < kChannels; ++c) re[c] = s.re[c], im[c] = s.im[c], power[c] = s.eqPower[c];
        bandPowers(re, im, s.eqBands, power);
    }

    // A8: down-mix, inverse transform, overlap-add, then the pad delay.
    float* reOut[kChannels];
    float* imOut[kChannels];
    const float* powers[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        reOut[c] = s.re[c];
        imOut[c] = s.im[c];
        powers[c] = s.eqPower[c];
    }
    for (int o = 0; o < kDownmixOutputs; ++o) {
        std::memcpy(s.mixRe[o], s.re[o], sizeof s.mixRe[o]);
        std::memcpy(s.mixIm[o], s.im[o], sizeof s.mixIm[o]);
        reOut[o] = s.mixRe[o];
        imOut[o] = s.mixIm[o];
    }
    float* mixed[kDownmixOutputs] = {s.mixed[0], s.mixed[1]};
    s.downmix.process(reOut, imOut, powers, s.fft, mixed);
    // The pad delay: each output sample takes the ring's oldest one, which the new sample
    // replaces; the ring is worked through in runs up to its end.
    for (int n = 0; n < kHop;) {
        const int run = s.pad > 0 ? std::min(kHop - n, s.pad - s.padPos) : kHop;
        for (int o = 0; o < kDownmixOutputs; ++o) {
            float* ring = s.pad > 0 ? &s.padRing[size_t(o) * size_t(s.pad) + size_t(s.padPos)] : nullptr;
            const float* from = s.mixed[o] + n;
            float* out = downmixOut + size_t(n) * kDownmixOutputs + o;
            if (ring) {
                for (int i = 0; i < run; ++i) {
                    out[i * kDownmixOutputs] = ring[i];
                    ring[i] = from[i];
                }
            } else {
                for (int i = 0; i < run; ++i) out[i * kDownmixOutputs] = from[i];
            }
        }
        n += run;
        if (s.pad > 0 && (s.padPos += run) == s.pad) s.padPos = 0;
    }
    ++s.frameCounter;
}

// The cue side of the frame analyseSignal transformed: band powers, level differences, coherence.
void analyseCues(AnalyzerState& s, SpatialFrameCues& probe) {
    // A5 - A7.
    const float* re[kChannels];
    const float* im[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        re[c] = s.re[c];
        im[c] = s.im[c];
    }
    s.cues.analyse(re, im, s.sampleActive);
    const CueFrame& frame = s.cues.current();
    std::memcpy(probe.icld, frame.icld, sizeof probe.icld);
    std::memcpy(probe.icc, frame.icc, sizeof probe.icc);
    std::memcpy(probe.activeNow, s.cues.activity(), kCueChannels);
    // The flags travel with the cues of the same frame: with the cue lag of 4 frames, packet slot
    // g then carries the activity of frame g - 4, the audio that granule g of the stream holds.
    quantise(frame, s.cues.activity(), probe.quantised);
}

// Squared error of frame f's levels in 6 dB steps as the refinement aimed them.
double coarseLevelCost(const AnalyzerState& s, int f, const BandLevelChoice& rule) {
    const FrameLevelInputs& in = s.slotInputs[size_t(f)];
    const CueSet& set = s.slots[size_t(f)];
    double sum = 0.0;
    for (int b = 0; b < kCueBands; ++b) {
        uint8_t indices[kCueLevelPairs];
        for (int q = 0; q < kCueLevelPairs; ++q) indices[q] = set.coarse[q][b];
        sum += bandLevelCost(in.power[b], b == 0, in.activity, 6, rule, indices, s.aim[f][b], in.audibleFloor[b]);
    }
    return sum;
}

// A packet whose two frames miss the payload's room in 3 dB steps by a few bits: the levels whose
// 0 dB costs least error are sent at 0 dB (each saves its refinement bit) until the packet fits,
// as long as that costs less error than sending one frame in 6 dB steps. Returns the payload's
// size, or -1 with the slots as they were.
int32_t nudgeLevels(AnalyzerState& s, const BandLevelChoice& rule) {
    static constexpr bool kBoth[2] = {true, true};
    int count = 0;
    double coarse = 0.0;
    for (int f = 0; f < kFramesPerCall; ++f) {
        const FrameLevelInputs& in = s.slotInputs[size_t(f)];
        CueSet& set = s.slots[size_t(f)];
        s.unnudged[f] = set;
        double fine = 0.0;
        for (int b = 0; b < kCueBands; ++b) {
            uint8_t indices[kCueLevelPairs];
            double centred[kCueLevelPairs];
            for (int q = 0; q < kCueLevelPairs; ++q) indices[q] = set.fine[q][b];
            fine += bandLevelCost(in.power[b], b == 0, in.activity, 3, rule, indices, s.aim[f][b], in.audibleFloor[b],
                                  centred);
            for (int q = 0; q < kCueLevelPairs; ++q) {
                if (b >= cueBandsOfPair(q) || indices[q] == kFineCentre) continue;
                LevelNudge& n = s.nudges[count++];
                n.cost = centred[q];
                n.frame = uint8_t(f), n.pair = uint8_t(q), n.band = uint8_t(b);
            }
        }
        // The cheaper of the 6 dB alternatives: one frame's levels in 6 dB steps.
        const double loss = coarseLevelCost(s, f, rule) - fine;
        coarse = f == 0 ? loss : std::min(coarse, loss);
    }
    std::sort(s.nudges, s.nudges + count, [](const LevelNudge& a, const LevelNudge& b) { return a.cost < b.cost; });
    int32_t bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], kBoth);
    double spent = 0.0;
    int applied = 0;
    while (bytes > kSpatialPayloadMaxBytes && applied < count && spent < coarse) {
        // At least one bit per level is needed; a few levels more at a time once close.
        const int want = std::max(4, 8 * (bytes - kSpatialPayloadMaxBytes));
        for (const int end = std::min(count, applied + want); applied < end; ++applied) {
            const LevelNudge& n = s.nudges[applied];
            s.slots[n.frame].fine[n.pair][n.band] = kFineCentre;
            spent += n.cost;
        }
        if (spent < coarse) bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], kBoth);
    }
    if (bytes >= 0 && bytes <= kSpatialPayloadMaxBytes && spent < coarse) return bytes;
    for (int f = 0; f < kFramesPerCall; ++f) s.slots[size_t(f)] = s.unnudged[f];
    return -1;
}

// Writes the packet of the two oldest slots into the writer; packetBytes receives its size (out
// of range when even 6 dB steps do not fit). refine: the slots were refined (levels may be nudged
// and the refiner runs the packet again as written).
void writePacket(AnalyzerState& s, bool refine) {
    const BandLevelChoice rule;
    // Levels in 3 dB steps whenever they fit the ancillary reserve (the reserve is spent on the
    // side information anyway); when both frames' do not, the frame that gains more from them
    // keeps them, and 6 dB steps for both only when neither fits alone.
    static constexpr bool kBoth[2] = {true, true}, kFirst[2] = {true, false}, kSecond[2] = {false, true},
                          kNeither[2] = {false, false};
    auto fits = [](int32_t n) { return n >= 0 && n <= kSpatialPayloadMaxBytes; };
    int32_t bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], kBoth);
    if (!fits(bytes)) {
        // The coherence, smoothed over 50 ms, changes little from one frame to the next: the
        // pair's mean for both frames costs few bits beyond one frame's.
        for (int b = 0; b < kCueBands; ++b) {
            const int mean = (s.slots[0].icc[b] + s.slots[1].icc[b] + 1) / 2;
            s.slots[0].icc[b] = s.slots[1].icc[b] = uint8_t(mean);
        }
        bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], kBoth);
    }
    if (!fits(bytes)) {
        // Our synthesis does not use the coherence, the 3 dB level steps it hears: one value for
        // every band of both frames (their mean) frees the few bytes by which most crowded packets
        // miss, before a frame's levels go in 6 dB steps.
        int sum = 0;
        for (int b = 0; b < kCueBands; ++b) sum += s.slots[0].icc[b];
        const uint8_t mean = uint8_t((sum + kCueBands / 2) / kCueBands);
        for (int b = 0; b < kCueBands; ++b) s.slots[0].icc[b] = s.slots[1].icc[b] = mean;
        bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], kBoth);
    }
    const bool* sent = kBoth;
    bool nudged = false;
    if (!fits(bytes) && refine) {
        bytes = nudgeLevels(s, rule);
        nudged = fits(bytes);
        if (!nudged) bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], kBoth);
    }
    if (!fits(bytes)) {
        const bool firstGains = coarseLoss(s.slots[0]) >= coarseLoss(s.slots[1]);
        for (const bool* fine : {firstGains ? kFirst : kSecond, firstGains ? kSecond : kFirst, kNeither}) {
            sent = fine;
            bytes = writeSpatialPayload(s.writer, s.slots[0], s.slots[1], fine);
            if (fits(bytes)) break;
        }
    }
    if (refine) {
        // Run again when the next packet opens, on the worker when there is one.
        for (int f = 0; f < kFramesPerCall; ++f) {
            s.written[f] = s.slots[size_t(f)];
            s.writtenFine[f] = sent[f];
        }
        s.writtenChanged = nudged;
        s.replayPending = true;
    }
    s.packetBytes = bytes;
}

}  // namespace

struct SpatialAnalyzer {
    std::unique_ptr<AnalyzerState> state;
};

SpatialAnalyzer* bccencCreate() { return new (std::nothrow) SpatialAnalyzer(); }

int bccencInit(SpatialAnalyzer* analyzer, int32_t sampleRate, int32_t inputChannels, int32_t downmixChannels,
               int32_t mp3EncoderDelay, int32_t mode) {
    if (!analyzer) return 0;
    analyzer->state.reset();
    // Mode 0 only: six channels (LFE at index 3) into two, 576-sample frames, two per packet.
    if (inputChannels != kChannels || downmixChannels != kDownmixOutputs || mode != 0) return 0;
    if (sampleRate <= 0 || mp3EncoderDelay < 0 || mp3EncoderDelay > kMaxEncoderDelay) return 0;
    try {
        auto s = std::make_unique<AnalyzerState>();
        // The side-information syntax carries exactly 20 cue bands.
        if (!makeCueBands(sampleRate, s->cueBands) || s->cueBands.count != kCueBands) return 0;
        if (!makeEqualisationBands(sampleRate, s->eqBands)) return 0;
        s->sampleRate = sampleRate;
        s->encoderDelay = mp3EncoderDelay;
        const int32_t frames = (mp3EncoderDelay + kHop - 1) / kHop;
        s->pad = frames * kHop - mp3EncoderDelay;
        // The down-mix reaches the MP3 stream pad + 576 (overlap-add) + encoder delay samples late,
        // a whole number of frames: the cues wait exactly as long.
        s->cueLag = frames + 1;
        makeTaperWindow(s->window);
        if (!s->cues.init(sampleRate, s->cueBands)) return 0;
        if (!s->downmix.init(s->eqBands, s->window)) return 0;
        s->padRing.assign(size_t(kDownmixOutputs) * size_t(s->pad), 0.0f);
        s->slots.assign(size_t(s->cueLag + kFramesPerCall), CueSet{});
        s->slotInputs.assign(s->slots.size(), FrameLevelInputs{});
        if (!s->refiner.init(sampleRate, s->cueBands, s->window)) return 0;
        analyzer->state = std::move(s);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int bccencProcessFrame(SpatialAnalyzer* analyzer, const float* input, int32_t inputCount, uint8_t* payload,
                       int32_t* payloadBytes, float* downmix, int32_t* downmixCount) {
    if (payloadBytes) *payloadBytes = 0;
    if (downmixCount) *downmixCount = 0;
    if (!analyzer || !analyzer->state || !input || !payload || !payloadBytes || !downmix || !downmixCount) return 0;
    if (inputCount != kChannels * kHop * kFramesPerCall) return 0;
    AnalyzerState& s = *analyzer->state;
    const int64_t first = s.frameCounter;  // this call's first frame
    const bool background = refineInBackground(s);
    if (!background) {
        s.worker.wait();
        s.firstSlotPosted = false;
    } else if (!s.firstSlotPosted) {
        postRefinement(s, first - s.cueLag, 0);
    }
    // The packet of the two oldest slots, once written: copied out, the slots move on by two.
    int32_t bytes = -1;
    auto finishPacket = [&] {
        bytes = s.packetBytes;
        if (bytes >= 0 && bytes <= kSpatialPayloadMaxBytes) std::memcpy(payload, s.writer.data(), size_t(bytes));
        std::rotate(s.slots.begin(), s.slots.begin() + kFramesPerCall, s.slots.end());
        std::rotate(s.slotInputs.begin(), s.slotInputs.begin() + kFramesPerCall, s.slotInputs.end());
    };
    bool finished = false;
    for (int f = 0; f < kFramesPerCall; ++f) {
        const float* frameInput = input + size_t(f) * kHop * kChannels;
        analyseSignal(s, frameInput, downmix + size_t(f) * kHop * kDownmixOutputs);
        s.refiner.addFrame(frameInput, s.mixed[0], s.mixed[1]);
        const bool last = f + 1 == kFramesPerCall;
        // The cues of the last frame are estimated while the worker still refines the packet's
        // last slot and writes the packet: the estimate touches nothing the worker reads.
        const bool cuesEarly = background && last;
        if (cuesEarly) analyseCues(s, s.last[f]);
        if (background) {
            s.worker.wait();
            if (!last) {
                postRefinement(s, first - s.cueLag + f + 1, f + 1);
            } else {
                // The packet is out (the worker wrote it after the last slot): the next packet's
                // first slot starts now, while the caller codes the MP3 frame.
                finishPacket();
                finished = true;
                postRefinement(s, first + kFramesPerCall - s.cueLag, 0);
            }
        }
        if (!cuesEarly) analyseCues(s, s.last[f]);
        // The worker reads the slots before the cue lag only (less the two the slots moved on).
        const size_t slot = size_t(s.cueLag + f - (finished ? kFramesPerCall : 0));
        s.slots[slot] = s.last[f].quantised;
        s.slotInputs[slot] = s.cues.levelInputs();
    }
    // The two oldest slots are written now: their levels are chosen again for what the decoder
    // makes of them (frames before the first analysed one hold the start-up zeros). On the
    // worker both happened in its second slot's task.
    if (!background) {
        if (s.refine) openPacket(s);
        for (int f = 0; f < kFramesPerCall && s.refine; ++f) refineSlot(s, first - s.cueLag + f, f);
        writePacket(s, s.refine);
        finishPacket();
    }
    s.firstSlotPosted = background;
    const bool fits = bytes >= 0 && bytes <= kSpatialPayloadMaxBytes;
    if (!fits) return 0;
    *payloadBytes = bytes;
    *downmixCount = kDownmixOutputs * kHop * kFramesPerCall;
    return 1;
}

void bccencFree(SpatialAnalyzer* analyzer) { delete analyzer; }

int32_t bccencDelay(const SpatialAnalyzer* analyzer) {
    if (!analyzer || !analyzer->state) return 0;
    // Down-mix latency: the pad plus one hop of overlap-add; with the encoder delay this is
    // exactly the cue lag.
    return analyzer->state->pad + kHop;
}

namespace velmora {

const SpatialFrameCues* bccencLastFrameCues(const SpatialAnalyzer* analyzer, int frame) {
    if (!analyzer || !analyzer->state || frame < 0 || frame >= kFramesPerCall || analyzer->state->frameCounter == 0)
        return nullptr;
    return &analyzer->state->last[frame];
}

int32_t bccencCueLag(const SpatialAnalyzer* analyzer) {
    return (analyzer && analyzer->state) ? analyzer->state->cueLag : 0;
}

void bccencSetEqualisation(SpatialAnalyzer* analyzer, bool on) {
    if (analyzer && analyzer->state) analyzer->state->downmix.setEqualisation(on);
}

void bccencSetRefinement(SpatialAnalyzer* analyzer, bool on) {
    if (analyzer && analyzer->state) analyzer->state->refine = on;
}

void bccencSetRefinementAside(SpatialAnalyzer* analyzer, bool on) {
    if (analyzer && analyzer->state) analyzer->state->aside = on;
}

}  // namespace velmora

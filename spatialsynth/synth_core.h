// The spatial synthesis core: one granule (576 sample frames) of decoded stereo into six
// channels. Both input channels are windowed and transformed; every output channel starts from a
// base spectrum (L, R or L + R), gets its per-band gain spread over the bins, and is transformed
// back and overlap-added. The output runs 576 sample frames behind the input, like the
// pass-through ring. A granule without cues passes the stereo through the same overlap-add, so
// that switching between surround and stereo cross-fades instead of jumping.
#pragma once
#include <stdint.h>

#include "cue_types.h"
#include "erb_partition.h"
#include "real_fft.h"
#include "synth_gains.h"

namespace velmora {

constexpr int32_t kSynthHop = 576;
constexpr int32_t kSynthBlock = 1024;

// The cues of one granule (one slot of a packet).
struct GranuleCues {
    const uint8_t (*fine)[kCueBands];  // [pair][band], 0 ... 16
    const uint8_t* active;             // [channel]
};

// The input side of a granule with cues: the base spectra and their band powers. They follow from
// the input history alone, so a caller that runs several cores over the same stretch of input
// (the encoder's trial decodes) keeps them and hands them in again.
struct SynthInputSpectra {
    float re[kBaseCount][kErbBins];
    float im[kBaseCount][kErbBins];
    float basePower[kBaseCount][kCueBands];
};

class SynthesisCore {
public:
    // Tables for the rate; false when the cue bands cannot be built or memory is short.
    bool setup(int32_t sampleRate);
    bool ready() const { return ready_; }
    // Clears the history, the overlap tails and the smoothed statistics.
    void reset();
    // Continues a stream that was passed through the delay ring so far: `pending` holds the
    // kSynthHop sample frames (inputChannels interleaved) the ring has not handed out yet.
    void prime(const float* pending, int32_t inputChannels);
    // Takes over the running state of `other` (input history, overlap tails, activity), a core set
    // up for the same rate: from here both decode alike. Copies a few kilobytes where a whole
    // core, its tables and scratch included, takes some seventy.
    void continueFrom(const SynthesisCore& other);
    // One granule: kSynthHop frames of `inputChannels` (1 or 2) interleaved floats in, kSynthHop
    // frames of `outputChannels` slots out. Without cues the stream's channels go to the first
    // slots and the rest stay silent.
    void granule(const float* in, int32_t inputChannels, const GranuleCues* cues, float* out, int32_t outputChannels);
    // A granule with cues as above, whose input spectra `spectra` holds: when `known`, as a granule
    // of a core whose input history was the same left them; otherwise they are computed into it.
    // The six channels come out in arrays of their own, kSynthHop samples each.
    void granule(const float* in, int32_t inputChannels, const GranuleCues& cues, SynthInputSpectra& spectra,
                 bool known, float* const planar[kSynthChannels]);

private:
    void takeInput(const float* in, int32_t inputChannels, float* out, int32_t outputChannels);
    void transformInput(SynthInputSpectra& spectra);
    void bandPowers(SynthInputSpectra& spectra);
    void synthesise(const GranuleCues& cues, const SynthInputSpectra& spectra);
    void clearExtraSlots(float* out, int32_t outputChannels);
    void synthesiseChannel(int channel, const float* gains, const SynthInputSpectra& spectra);
    void passChannel(int channel, bool carried);
    void overlapAdd(int channel, const float* block, bool windowed);

    bool ready_ = false;
    ErbPartition bands_;
    RealFft1024 fft_;
    float window_[kSynthBlock] = {};
    SynthGains gains_;

    float history_[2][kSynthBlock] = {};
    float frame_[kSynthBlock] = {};
    SynthInputSpectra spectra_ = {};
    float bandGains_[kSynthChannels][kCueBands] = {};
    float binGain_[kErbBins] = {};
    float lfeShape_[kErbBins] = {};  // the LFE's bin weights within the lowest band
    float outRe_[kErbBins] = {}, outIm_[kErbBins] = {};
    float time_[kSynthBlock] = {};
    float tail_[kSynthChannels][kSynthHop] = {};
    float binPower_[kErbBins] = {};
    float scratch_[kSynthHop] = {};  // finished samples of a channel the caller has no slot for
    float* out_ = nullptr;           // this granule's interleaved output
    int32_t stride_ = 0, slots_ = 0;
    float* const* planar_ = nullptr;  // this granule's output per channel instead, when not null
};

}  // namespace velmora

#include "synth_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cue_bands.h"
#include "taper_window.h"

namespace velmora {

namespace {

constexpr int kOverlap = kSynthBlock - kSynthHop;  // 448
constexpr int kFlat = kSynthHop - kOverlap;        // 128
// An LFE channel carries 120 Hz and below: within its one band the decoded LFE follows a
// cos^2 low-pass, -6 dB at 120 Hz, instead of the down-mix's own spectrum, whose energy near the
// band's upper edge (200 Hz) would otherwise leak into the bands above.
constexpr double kLfePassHz = 80.0, kLfeStopHz = 160.0;
// The band's power is kept; a base with little energy below 120 Hz is lifted by 10 dB at most.
constexpr double kLfeLiftLimit = 10.0;  // power ratio

}  // namespace

bool SynthesisCore::setup(int32_t sampleRate) {
    ready_ = false;
    if (!makeCueBands(sampleRate, bands_) || bands_.count != kCueBands) return false;
    makeTaperWindow(window_);
    for (int k = 0; k < bands_.edges[0]; ++k) {
        const double hz = double(k) * sampleRate / kSynthBlock;
        const double t = std::clamp((hz - kLfePassHz) / (kLfeStopHz - kLfePassHz), 0.0, 1.0);
        const double c = std::cos(0.5 * 3.14159265358979323846 * t);
        lfeShape_[k] = float(c * c);
    }
    gains_.setup(sampleRate);
    reset();
    ready_ = true;
    return true;
}

void SynthesisCore::reset() {
    std::memset(history_, 0, sizeof history_);
    std::memset(tail_, 0, sizeof tail_);
    gains_.reset();
}

void SynthesisCore::prime(const float* pending, int32_t inputChannels) {
    reset();
    const int32_t channels = std::clamp(inputChannels, 1, 2);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kSynthHop; ++n)
            history_[c][kOverlap + n] = pending[n * channels + std::min(c, channels - 1)];
    // The tail as pass-through granules would have left it: the samples not yet handed out,
    // weighted by the falling half of the squared window where the next block overlaps them.
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < kSynthHop; ++n) {
            const float w = window_[kOverlap + n];
            tail_[c][n] = history_[c][kOverlap + n] * w * w;
        }
}

void SynthesisCore::continueFrom(const SynthesisCore& other) {
    std::memcpy(history_, other.history_, sizeof history_);
    std::memcpy(tail_, other.tail_, sizeof tail_);
    gains_ = other.gains_;
}

void SynthesisCore::transformInput(SynthInputSpectra& spectra) {
    float (*re)[kErbBins] = spectra.re;
    float (*im)[kErbBins] = spectra.im;
    for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < kSynthBlock; ++n) frame_[n] = history_[c][n] * window_[n];
        fft_.forward(frame_, re[c], im[c]);
    }
    for (int k = 0; k < kErbBins; ++k) {
        re[kBaseSum][k] = re[kBaseLeft][k] + re[kBaseRight][k];
        im[kBaseSum][k] = im[kBaseLeft][k] + im[kBaseRight][k];
    }
}

namespace {

// The finished samples of one channel: the tail, plus the new block's windowed head where
// `block` is given; the tail then becomes the block's windowed end (or silence). Written every
// `stride` floats, or contiguously (Contiguous), which the compiler vectorises.
template <bool Contiguous>
void finishChannel(float* done, size_t stride, float* tail, const float* block, const float* window) {
    const size_t step = Contiguous ? 1 : stride;
    for (int n = 0; n < kFlat; ++n) done[size_t(n) * step] = tail[n];
    if (block) {
        for (int n = 0; n < kOverlap; ++n) done[size_t(kFlat + n) * step] = tail[kFlat + n] + block[n] * window[n];
        for (int n = 0; n < kSynthHop; ++n) tail[n] = block[kOverlap + n] * window[kOverlap + n];
    } else {
        for (int n = 0; n < kOverlap; ++n) done[size_t(kFlat + n) * step] = tail[kFlat + n];
        std::memset(tail, 0, sizeof(float) * kSynthHop);
    }
}

}  // namespace

void SynthesisCore::overlapAdd(int channel, const float* block, bool windowed) {
    float* tail = tail_[channel];
    const float* added = windowed ? block : nullptr;
    // Finished samples go straight into the caller's output, interleaved or one array per channel.
    if (planar_) {
        finishChannel<true>(planar_[channel], 1, tail, added, window_);
    } else if (channel < slots_) {
        finishChannel<false>(out_ + channel, size_t(stride_), tail, added, window_);
    } else {
        finishChannel<true>(scratch_, 1, tail, added, window_);
    }
}

void SynthesisCore::synthesiseChannel(int channel, const float* gains, const SynthInputSpectra& spectra) {
    bool silent = true;
    for (int b = 0; b < kCueBands; ++b) silent &= gains[b] == 0.0f;
    if (silent) {
        overlapAdd(channel, nullptr, false);
        return;
    }
    // Each band's gain holds over exactly the bins the encoder measured it on: spreading it
    // over the neighbouring bands (windows twice a band wide) moves level between bands whose
    // gains differ, and measured that way the level differences came out 0.24 dB RMS further
    // from the original on nine varied files (0.1 to 0.35 per file). The LFE gain stops at the
    // first band edge, above which the encoder removed the LFE before it measured anything.
    int k = 0;
    for (int b = 0; b < kCueBands; ++b)
        for (const float g = gains[b]; k < bands_.edges[b]; ++k) binGain_[k] = g;
    const int base = kBaseOfChannel[channel];
    const float* re = spectra.re[base];
    const float* im = spectra.im[base];
    if (channel == kSynthLfeChannel) {
        double plain = 0.0, shaped = 0.0;
        for (int i = 0; i < bands_.edges[0]; ++i) {
            const double e = double(re[i]) * re[i] + double(im[i]) * im[i];
            plain += e;
            shaped += e * lfeShape_[i] * lfeShape_[i];
        }
        const double lift = shaped > 0.0 ? std::sqrt(std::min(kLfeLiftLimit, plain / shaped)) : 0.0;
        for (int i = 0; i < bands_.edges[0]; ++i) binGain_[i] *= float(lfeShape_[i] * lift);
    }
    for (int k = 0; k < kErbBins; ++k) {
        outRe_[k] = re[k] * binGain_[k];
        outIm_[k] = im[k] * binGain_[k];
    }
    fft_.inverse(outRe_, outIm_, time_);
    overlapAdd(channel, time_, true);
}

// A channel passed through unchanged: the windowed block is the input history itself.
void SynthesisCore::passChannel(int channel, bool carried) {
    if (!carried) {
        overlapAdd(channel, nullptr, false);
        return;
    }
    for (int n = 0; n < kSynthBlock; ++n) time_[n] = history_[channel][n] * window_[n];
    overlapAdd(channel, time_, true);
}

void SynthesisCore::bandPowers(SynthInputSpectra& spectra) {
    for (int base = 0; base < kBaseCount; ++base) {
        const float* re = spectra.re[base];
        const float* im = spectra.im[base];
        for (int k = 0; k < kErbBins; ++k) binPower_[k] = re[k] * re[k] + im[k] * im[k];
        int k = 0;
        for (int b = 0; b < kCueBands; ++b) {
            const int last = bands_.edges[b], first = k;
            float acc = 0.0f;
            for (; k < last; ++k) acc += binPower_[k];
            spectra.basePower[base][b] = acc / float(last - first);
        }
    }
}

void SynthesisCore::takeInput(const float* in, int32_t inputChannels, float* out, int32_t outputChannels) {
    const int32_t channels = std::clamp(inputChannels, 1, 2);
    for (int c = 0; c < 2; ++c) {
        float* h = history_[c];
        std::memmove(h, h + kSynthHop, sizeof(float) * kOverlap);
        const int from = std::min(c, channels - 1);
        for (int n = 0; n < kSynthHop; ++n) h[kOverlap + n] = in[n * channels + from];
    }
    out_ = out;
    stride_ = outputChannels;
    slots_ = std::min<int32_t>(outputChannels, kSynthChannels);
    planar_ = nullptr;
}

void SynthesisCore::synthesise(const GranuleCues& cues, const SynthInputSpectra& spectra) {
    gains_.compute(cues.fine, cues.active, spectra.basePower, bandGains_);
    for (int c = 0; c < kSynthChannels; ++c) synthesiseChannel(c, bandGains_[c], spectra);
}

void SynthesisCore::clearExtraSlots(float* out, int32_t outputChannels) {
    for (int c = slots_; c < outputChannels; ++c)
        for (int n = 0; n < kSynthHop; ++n) out[size_t(n) * size_t(outputChannels) + size_t(c)] = 0.0f;
}

void SynthesisCore::granule(const float* in, int32_t inputChannels, const GranuleCues* cues, float* out,
                            int32_t outputChannels) {
    takeInput(in, inputChannels, out, outputChannels);
    if (cues != nullptr) {
        transformInput(spectra_);
        bandPowers(spectra_);
        synthesise(*cues, spectra_);
    } else {
        const int32_t channels = std::clamp(inputChannels, 1, 2);
        for (int c = 0; c < kSynthChannels; ++c) passChannel(c, c < channels);
    }
    clearExtraSlots(out, outputChannels);
}

void SynthesisCore::granule(const float* in, int32_t inputChannels, const GranuleCues& cues,
                            SynthInputSpectra& spectra, bool known, float* const planar[kSynthChannels]) {
    takeInput(in, inputChannels, nullptr, 0);
    planar_ = planar;
    if (!known) {
        transformInput(spectra);
        bandPowers(spectra);
    }
    synthesise(cues, spectra);
    planar_ = nullptr;
}

}  // namespace velmora

// Stand-ins for the handle tests: a frame decoder that plays a script of results and a synthesiser
// that marks the surround slots (hand-made MPEG-1 Layer III byte streams: mpeg1_frames.h).
#pragma once
#include <stdint.h>

#include <deque>
#include <vector>

#include "frame_decoder.h"
#include "mpeg1_frames.h"
#include "synth_passthrough.h"
#include "synthesiser.h"

namespace vtest {

// Value of every sample of scripted frame k (0-based) in channel c: tells frames apart.
inline float fakeSample(int k, int c) { return 0.01f * float(k + 1) + 0.001f * float(c); }

// One scripted decodeFloat result: `status` is returned unchanged, and `ancillary` is reported
// whether or not there is PCM.
struct FakeStep {
    uint32_t status = velmora::kSscSuccess;
    uint32_t frames = 0;  // PCM sample frames delivered (0: none)
    int32_t channels = 2;
    std::vector<uint8_t> ancillary;
};

inline FakeStep pcmStep(uint32_t frames, int32_t channels, std::vector<uint8_t> ancillary = {}) {
    return FakeStep{velmora::kSscSuccess, frames, channels, std::move(ancillary)};
}
// A status with no PCM; `channels` stays 2 but goes unused because `frames` is 0.
inline FakeStep warningStep(uint32_t status, std::vector<uint8_t> ancillary = {}) {
    return FakeStep{status, 0, 2, std::move(ancillary)};
}

// Each decodeFloat call plays the front step of `script`; feed only counts bytes and never reads
// them.
class FakeFrameDecoder final : public velmora::FrameDecoder {
public:
    std::deque<FakeStep> script;
    std::vector<uint8_t> remainingAncillary;
    // Capping this makes feed accept fewer bytes than offered, so callers see partial consumption.
    uint32_t feedLimit = 0xFFFFFFFFu;  // most bytes one feed takes
    uint64_t fed = 0;
    bool ended = false;
    int resets = 0;
    int framesDelivered = 0;
    velmora::FrameInfo info;

    // Clears `ended` only; the script and all counters stay as they are.
    uint32_t reset() override {
        ++resets;
        ended = false;
        return velmora::kSscSuccess;
    }
    uint32_t decodeFloat(float* out, uint32_t capacityBytes, uint32_t* producedBytes, uint8_t* ancillary,
                         uint32_t* ancillaryBytes, int32_t, int32_t, int32_t) override {
        *producedBytes = 0;
        *ancillaryBytes = 0;
        // With no steps left, the result is end of stream after endOfInput and need-more-data
        // before it.
        if (script.empty()) return ended ? velmora::kSscSyncEof : velmora::kSscSyncNeedData;
        // The step is removed and its ancillary bytes reported before the capacity check, so a
        // too-small buffer still uses the step up.
        FakeStep step = script.front();
        script.pop_front();
        std::copy(step.ancillary.begin(), step.ancillary.end(), ancillary);
        *ancillaryBytes = uint32_t(step.ancillary.size());
        if (step.frames > 0) {
            // For 1152 stereo frames this is 2304 floats, so 9216 bytes of capacity.
            const uint32_t floats = step.frames * uint32_t(step.channels);
            if (floats * 4 > capacityBytes) return velmora::kSscBufferTooSmall;
            // `framesDelivered` counts PCM steps, not sample frames: the second PCM step's channel
            // 1 gets 0.02 + 0.001 = 0.021.
            for (uint32_t i = 0; i < floats; ++i) out[i] = fakeSample(framesDelivered, int(i % uint32_t(step.channels)));
            ++framesDelivered;
            info.channels = step.channels;
            *producedBytes = floats * 4;
        }
        return step.status;
    }
    uint32_t decodeInteger(void*, uint32_t, uint32_t*, uint8_t*, uint32_t*, int32_t, int32_t, int32_t) override {
        return velmora::kSscDecoderGeneric;
    }
    // True only after endOfInput and once every scripted step has been played.
    bool inputExhausted() const override { return ended && script.empty(); }
    uint32_t feed(const uint8_t*, uint32_t length) override {
        const uint32_t n = length < feedLimit ? length : feedLimit;
        fed += n;
        return n;
    }
    void endOfInput() override { ended = true; }
    // Copies at most `capacity` bytes, then clears the whole store, so any bytes past the capacity
    // are dropped.
    uint32_t takeRemainingAncillary(uint8_t* ancillary, uint32_t capacity) override {
        const uint32_t n = uint32_t(remainingAncillary.size()) < capacity ? uint32_t(remainingAncillary.size()) : capacity;
        std::copy(remainingAncillary.begin(), remainingAncillary.begin() + n, ancillary);
        remainingAncillary.clear();
        return n;
    }
    const velmora::FrameInfo& lastFrame() const override { return info; }
};

// Accepts surround at configuration and, asked for it, puts 0.5 into every slot above 1.
class FakeSurroundSynth final : public velmora::Synthesiser {
public:
    std::vector<uint8_t> primed;
    int32_t configuredRate = 0, configuredChannels = 0;
    int restarts = 0;

    // Keeps only the most recent block it was given.
    void primeSideInformation(const uint8_t* a, uint32_t n) override { primed.assign(a, a + n); }
    // Always accepts and records surround as the configured mode, whatever the rate and channels.
    bool configure(int32_t rate, int32_t channels) override {
        configuredRate = rate;
        configuredChannels = channels;
        configured_ = velmora::kSynthModeSurround;
        return true;
    }
    void restart() override { ++restarts; }
    // Needs six slots per frame (1152 frames need 6912 floats). It copies the input into the
    // slots, then fills slots 2 to 5 with 0.5 only when surround is both asked for and configured;
    // outputMode reports which of the two happened.
    bool process(const float* in, uint32_t frames, int32_t inputChannels, const uint8_t*, uint32_t, float* out,
                 uint32_t capacity, int32_t mode, bool, bool) override {
        if (frames * 6 > capacity) return false;
        velmora::copyToSlots(in, frames, inputChannels, out, 6);
        output_ = velmora::kSynthModeStereo;
        if (mode == velmora::kSynthModeSurround && configured_ == velmora::kSynthModeSurround) {
            for (uint32_t f = 0; f < frames; ++f)
                for (int c = 2; c < 6; ++c) out[f * 6 + c] = 0.5f;
            output_ = velmora::kSynthModeSurround;
        }
        return true;
    }
    int32_t outputChannels() const override { return 6; }
    int32_t configuredMode() const override { return configured_; }
    int32_t outputMode() const override { return output_; }

private:
    // Stays at kSynthModeCreated until configure is called.
    int32_t configured_ = velmora::kSynthModeCreated;
    int32_t output_ = velmora::kSynthModeStereo;
};

}  // namespace vtest

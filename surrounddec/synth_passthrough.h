// Stereo pass-through: the stream's channels go to the first output slots, every other slot is
// 0.0. Used for every stream until spatial synthesis is available, and by it whenever a frame
// is not synthesised.
#pragma once
#include "synthesiser.h"

namespace velmora {

// Copies `frames` frames of `inputChannels` into the first slots of `outputChannels`-slot
// frames and clears the remaining slots (channels beyond the output are dropped).
void copyToSlots(const float* in, uint32_t frames, int32_t inputChannels, float* out, int32_t outputChannels);

class PassThroughSynthesiser final : public Synthesiser {
public:
    explicit PassThroughSynthesiser(int32_t outputChannels) : outputChannels_(outputChannels) {}
    void primeSideInformation(const uint8_t*, uint32_t) override {}
    bool configure(int32_t sampleRate, int32_t inputChannels) override;
    void restart() override {}
    bool process(const float* in, uint32_t frames, int32_t inputChannels, const uint8_t* ancillary,
                 uint32_t ancillaryBytes, float* out, uint32_t capacity, int32_t mode, bool outputScaling,
                 bool lfeAttenuation) override;
    int32_t outputChannels() const override { return outputChannels_; }
    int32_t configuredMode() const override { return configuredMode_; }
    int32_t outputMode() const override { return outputMode_; }

private:
    int32_t outputChannels_;
    int32_t configuredMode_ = kSynthModeCreated;
    int32_t outputMode_ = kSynthModeStereo;
};

}  // namespace velmora

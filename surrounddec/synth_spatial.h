// The synthesiser of the decoder handle: finds each frame's side-information packet, runs the
// configuration step, decides per frame between surround synthesis and stereo, and keeps the two
// paths on one timeline. Everything leaves 576 sample frames (one granule) after it came in:
// stereo through the delay ring until the stream is configured for surround, afterwards through
// the synthesis core's overlap-add (stereo granules with the stereo gains), so that a switch
// between surround and stereo cross-fades over the block overlap instead of jumping.
#pragma once
#include <stdint.h>

#include <memory>

#include "delay_ring.h"
#include "spatial_payload_reader.h"
#include "synth_configuration.h"
#include "synth_core.h"
#include "synthesiser.h"

namespace velmora {

class SpatialSynthesiser final : public Synthesiser {
public:
    explicit SpatialSynthesiser(int32_t outputChannels) : outputChannels_(outputChannels) {}
    void primeSideInformation(const uint8_t* ancillary, uint32_t bytes) override;
    bool configure(int32_t sampleRate, int32_t inputChannels) override;
    void restart() override;
    bool process(const float* in, uint32_t frames, int32_t inputChannels, const uint8_t* ancillary,
                 uint32_t ancillaryBytes, float* out, uint32_t capacity, int32_t mode, bool outputScaling,
                 bool lfeAttenuation) override;
    int32_t outputChannels() const override { return outputChannels_; }
    uint32_t latency() const override { return kSynthHop; }
    bool lastPacket(uint32_t* start, uint32_t* length) const override;
    int32_t configuredMode() const override { return configuredMode_; }
    int32_t outputMode() const override { return outputMode_; }

private:
    // Reads the packet in `ancillary` (if any) and runs the configuration step; true when the
    // packet's cues are usable for this frame.
    bool readSideInformation(const uint8_t* ancillary, uint32_t bytes, bool& found);
    bool ensureRing(int32_t inputChannels);
    bool startCore();

    int32_t outputChannels_;
    int32_t sampleRate_ = 0;
    int32_t inputChannels_ = 0;
    int32_t configuredMode_ = kSynthModeCreated;
    int32_t outputMode_ = kSynthModeStereo;
    bool hold_ = false;
    bool coreRunning_ = false;  // the core carries the output (from the first configuration on)

    bool packetFound_ = false;
    uint32_t packetStart_ = 0, packetLength_ = 0;
    SynthConfiguration configuration_;
    SpatialPayloadReader reader_;
    SpatialPayload payload_;
    DelayRing ring_;
    std::unique_ptr<SynthesisCore> core_;
    uint8_t primed_[2048] = {};
    uint32_t primedBytes_ = 0;
    float delayed_[2 * 1152] = {};
};

}  // namespace velmora

/*
 * Sends each decoded frame through a fixed delay of one granule, either through the delay ring
 * copied into slots or through the synthesis core, and decides per frame whether the core gets
 * cues. ensureRing creates the ring once and refills it with a granule of silence whenever the
 * channel count changes. readSideInformation parses the frame's packet, runs the configuration
 * step and starts the core on the first usable header. Once coreRunning_ is set, full frames go
 * through the core, while the ring is still written and read so that its contents can prime a
 * restarted core.
 */
#include "synth_spatial.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "packet_locator.h"
#include "synth_passthrough.h"

namespace velmora {

namespace {

constexpr uint32_t kFrameSamples = 2 * kSynthHop;   // one MPEG-1 frame: two granules
// (576 + 2000) × 2 = 5152 floats hold the granule of delay plus a whole 1152-frame write at two
// channels.
constexpr uint32_t kRingSpare = 2000;               // sample frames beyond the granule of delay
constexpr int32_t kMaxInputChannels = 2;
constexpr float kOutputScaling = 0.635f;
constexpr float kLfeAttenuation = 1.0f / 3.1622777f;  // -10 dB
constexpr int32_t kLfeSlot = 3;

}  // namespace

void SpatialSynthesiser::primeSideInformation(const uint8_t* ancillary, uint32_t bytes) {
    // Keeps at most 2048 bytes; a count of 0 leaves nothing for configure to read.
    primedBytes_ = std::min<uint32_t>(bytes, sizeof primed_);
    if (primedBytes_ > 0) std::memcpy(primed_, ancillary, primedBytes_);
}

bool SpatialSynthesiser::ensureRing(int32_t inputChannels) {
    // The ring is allocated only once; later calls reset it only when the channel count changes.
    if (ring_.capacity() == 0 && !ring_.create((kSynthHop + kRingSpare) * kMaxInputChannels)) return false;
    if (inputChannels != inputChannels_) {
        // A new channel count starts a new timeline: one granule of silence ahead of the stream.
        inputChannels_ = inputChannels;
        ring_.clear(uint32_t(kSynthHop) * uint32_t(inputChannels));
        if (core_) core_->reset();
    }
    return true;
}

bool SpatialSynthesiser::configure(int32_t sampleRate, int32_t inputChannels) {
    sampleRate_ = sampleRate;
    // Configuration fails and falls back to stereo for more than two channels, fewer than one, or
    // a ring that cannot be allocated.
    if (inputChannels < 1 || inputChannels > kMaxInputChannels || !ensureRing(inputChannels)) {
        configuredMode_ = kSynthModeStereo;
        return false;
    }
    if (configuredMode_ == kSynthModeCreated) configuredMode_ = kSynthModeStereo;
    // Runs the pre-scanned packet through the configuration step now, so a usable header can start
    // the core before the first frame arrives.
    if (primedBytes_ > 0) {
        bool found = false;
        readSideInformation(primed_, primedBytes_, found);
        primedBytes_ = 0;
        // The pre-scanned frame is decoded again from the start of the stream.
        reader_.reset();
        hold_ = false;
    }
    return true;
}

void SpatialSynthesiser::restart() {
    // Before any configuration there is no channel count, so the ring is left as it is.
    if (inputChannels_ > 0) ring_.clear(uint32_t(kSynthHop) * uint32_t(inputChannels_));
    if (core_) core_->reset();
    reader_.reset();
    hold_ = false;
}

bool SpatialSynthesiser::startCore() {
    if (!core_) {
        core_.reset(new (std::nothrow) SynthesisCore);
        if (!core_) return false;
    }
    if (!core_->setup(sampleRate_)) return false;
    // Continue exactly where the pass-through ring stands.
    float pending[kSynthHop * kMaxInputChannels];
    const uint32_t samples = uint32_t(kSynthHop) * uint32_t(inputChannels_);
    // When the peek fails, the core is primed with silence instead.
    if (!ring_.peek(pending, samples, 0)) std::fill(pending, pending + samples, 0.0f);
    core_->prime(pending, inputChannels_);
    coreRunning_ = true;
    return true;
}

bool SpatialSynthesiser::readSideInformation(const uint8_t* ancillary, uint32_t bytes, bool& found) {
    LocatedPacket packet;
    // The locator takes a signed length, so counts above INT32_MAX are clamped.
    found = locateSpatialPacket(ancillary, int32_t(std::min<uint32_t>(bytes, 0x7FFFFFFF)), packet);
    packetFound_ = found;
    if (!found) return false;
    packetStart_ = uint32_t(packet.start);
    packetLength_ = uint32_t(packet.length);
    const PayloadStatus status = reader_.read(packet.payload, packet.payloadBytes, payload_);
    switch (configurationStep(configuration_, status, payload_, sampleRate_, outputChannels_)) {
        case ConfigurationStep::kUnread:
            found = false;  // nothing of this packet can be used
            return false;
        case ConfigurationStep::kUnusable:
            // found stays true while the mode is now stereo, so process plays this frame as plain
            // stereo and sets hold_.
            hold_ = false;
            configuredMode_ = kSynthModeStereo;
            return false;
        case ConfigurationStep::kChanged:
            hold_ = false;
            configuredMode_ = kSynthModeStereo;
            // A running core keeps running across a new configuration of the same rate: its
            // history and overlap stay valid, so nothing fades in from silence.
            if (!(coreRunning_ && core_->ready()) && !startCore()) return false;
            // One input channel selects mode 16; two channels select mode 8.
            configuredMode_ = inputChannels_ == 1 ? kSynthModeSurroundFromMono : kSynthModeSurround;
            break;
        case ConfigurationStep::kUnchanged:
            // If startCore failed on the earlier kChanged, the mode stayed stereo, and this
            // identical header does not retry the set-up.
            if (configuredMode_ == kSynthModeStereo || configuredMode_ == kSynthModeCreated) return false;
            break;
    }
    // Only a payload read fully lets this frame be synthesised; other statuses may still configure
    // the stream.
    return status == PayloadStatus::kOk;
}

bool SpatialSynthesiser::lastPacket(uint32_t* start, uint32_t* length) const {
    if (!packetFound_) return false;
    if (start) *start = packetStart_;
    if (length) *length = packetLength_;
    return true;
}

bool SpatialSynthesiser::process(const float* in, uint32_t frames, int32_t inputChannels, const uint8_t* ancillary,
                                 uint32_t ancillaryBytes, float* out, uint32_t capacity, int32_t mode,
                                 bool outputScaling, bool lfeAttenuation) {
    outputMode_ = kSynthModeStereo;
    packetFound_ = false;
    // Checked before the ring is touched, so a rejected call leaves the timeline unchanged.
    if (in == nullptr || out == nullptr || inputChannels < 1 || inputChannels > kMaxInputChannels ||
        frames > kFrameSamples || uint64_t(frames) * uint64_t(outputChannels_) > capacity)
        return false;
    if (!ensureRing(inputChannels)) return false;
    if (configuredMode_ == kSynthModeCreated) configuredMode_ = kSynthModeStereo;

    bool found = false;
    const bool cuesUsable = readSideInformation(ancillary, ancillary ? ancillaryBytes : 0, found);
    const bool configured = configuredMode_ == kSynthModeSurround || configuredMode_ == kSynthModeSurroundFromMono;
    bool synthesise = false;
    // Checked in order: no packet, then not configured or stereo requested, then unusable cues,
    // then the hold. For example, a frame without a packet sets hold_, so the next good frame
    // still plays stereo and the one after it is surround.
    if (!found) {
        outputMode_ = configured ? kSynthModeNoSideInfo : kSynthModeStereo;
        hold_ = true;
    } else if (!configured || mode != kSynthModeSurround || outputChannels_ < kSynthChannels) {
        outputMode_ = kSynthModeStereo;
        hold_ = true;
    } else if (!cuesUsable) {
        outputMode_ = kSynthModeNoSideInfo;
        hold_ = true;
    } else if (hold_) {
        // Surround resumes one frame after a frame that was passed through.
        outputMode_ = kSynthModeStereo;
        hold_ = false;
    } else {
        synthesise = true;
        outputMode_ = configuredMode_;
    }

    // The ring always takes the frame, so that it holds the pending granule whenever the core
    // has to take over.
    const uint32_t samples = frames * uint32_t(inputChannels);
    // The same count is written and then read, so exactly one granule stays queued: after a
    // 1152-frame write, the read returns the previous 576 frames and the first 576 of this frame.
    if (!ring_.write(in, samples) || !ring_.read(delayed_, samples)) return false;
    // The core takes only two whole 576-frame granules; without cues it still runs, keeping its
    // overlap continuous.
    if (coreRunning_ && frames == kFrameSamples) {
        for (int g = 0; g < 2; ++g) {
            GranuleCues cues{payload_.fine[g], payload_.active[g]};
            core_->granule(in + size_t(g) * kSynthHop * size_t(inputChannels), inputChannels,
                           synthesise ? &cues : nullptr, out + size_t(g) * kSynthHop * size_t(outputChannels_),
                           outputChannels_);
        }
    } else {
        if (coreRunning_) {
            // A frame the core cannot take (another frame size): the ring carries on.
            coreRunning_ = false;
            // A frame chosen for surround leaves the ring as stereo, so it is reported as lacking
            // side information.
            if (synthesise) outputMode_ = kSynthModeNoSideInfo;
        }
        copyToSlots(delayed_, frames, inputChannels, out, outputChannels_);
    }

    const uint32_t total = frames * uint32_t(outputChannels_);
    // Scales every slot of every frame; for example, 1.0 becomes 0.635.
    if (outputScaling)
        for (uint32_t i = 0; i < total; ++i) out[i] *= kOutputScaling;
    // Lowers slot 3 of each frame by 10 dB; skipped when there are fewer than four slots.
    if (lfeAttenuation && outputChannels_ > kLfeSlot)
        for (uint32_t i = kLfeSlot; i < total; i += uint32_t(outputChannels_)) out[i] *= kLfeAttenuation;
    return true;
}

}  // namespace velmora

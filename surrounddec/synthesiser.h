// The spatial synthesiser as the decoder handle drives it: configured once per stream, then fed
// one frame of decoded PCM with that frame's ancillary bytes, writing six-slot (or, in general,
// outputChannels()-slot) interleaved output. Stereo that is not synthesised goes to the first
// slots with the rest silent.
#pragma once
#include <stdint.h>

namespace velmora {

// Modes: configuredMode() 1 before any configuration, 2 not configured for surround, 8 surround
// from two channels, 16 surround from one; outputMode() of the last frame 2 stereo by choice,
// 4 stereo because the side information was missing or unusable, 8 or 16 surround.
enum SynthMode : int32_t {
    kSynthModeCreated = 1,
    kSynthModeStereo = 2,
    kSynthModeNoSideInfo = 4,
    kSynthModeSurround = 8,
    kSynthModeSurroundFromMono = 16,
};

class Synthesiser {
public:
    virtual ~Synthesiser() = default;
    // Side information found by the handle's pre-scan, read by the next configure().
    virtual void primeSideInformation(const uint8_t* ancillary, uint32_t bytes) = 0;
    // Stream parameters from the stream analyser; false when the set-up failed (stereo then
    // passes through).
    virtual bool configure(int32_t sampleRate, int32_t inputChannels) = 0;
    // The handle was reset (seek): start the next frame afresh.
    virtual void restart() = 0;
    // `frames` sample frames of `inputChannels` interleaved floats, the frame's ancillary bytes,
    // `mode` 8 (surround wanted) or 2 (stereo wanted). Writes frames * outputChannels() floats;
    // false when `capacity` (floats) is too small or the synthesis failed.
    virtual bool process(const float* in, uint32_t frames, int32_t inputChannels, const uint8_t* ancillary,
                         uint32_t ancillaryBytes, float* out, uint32_t capacity, int32_t mode,
                         bool outputScaling, bool lfeAttenuation) = 0;
    virtual int32_t outputChannels() const = 0;
    // Sample frames by which the output lags the input (the same for every frame and mode).
    virtual uint32_t latency() const { return 0; }
    // Where the last process() call found the side-information packet in its ancillary bytes;
    // false when it found none. Those bytes are not the stream's ordinary ancillary data.
    virtual bool lastPacket(uint32_t* start, uint32_t* length) const {
        (void)start;
        (void)length;
        return false;
    }
    virtual int32_t configuredMode() const = 0;
    virtual int32_t outputMode() const = 0;
};

// Largest output-channel count a synthesiser accepts.
constexpr int32_t kMaxSynthChannels = 8;

// Returns 0 and the synthesiser, kSscBadParameter for a null `out` or a channel count outside
// 1..kMaxSynthChannels, kSscNoMemory when memory is short.
uint32_t createSynthesiser(Synthesiser** out, int32_t outputChannels);

}  // namespace velmora

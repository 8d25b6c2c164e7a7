// The decoder handle's record. Inside the library only (and for tests that forge or corrupt
// its parts); callers use the entry points of surround_decoder.h.
#pragma once
#include <stdint.h>

#include "frame_decoder.h"
#include "surround_decoder.h"
#include "synthesiser.h"
#include "tagged_handle.h"

namespace velmora {

// One frame of float PCM as the frame decoder delivers it: 1152 sample frames of two channels.
constexpr uint32_t kHeldFrameFloats = 2304;
constexpr uint32_t kHeldFrameBytes = kHeldFrameFloats * sizeof(float);
constexpr uint32_t kAncillaryBytes = FrameDecoder::kAncillaryCapacity;
static_assert(kAncillaryBytes == kSurdecMaxAncillaryBytes);

struct SurroundDecoder {
    FrameDecoderHandle* frameDecoder = nullptr;
    StreamAnalyserHandle* analyser = nullptr;
    Synthesiser* synth = nullptr;  // present when opened with output channels
    SurdecInfo info = {};
    bool initialised = false;

    // The one-frame delay: `held` is the frame handed out by the next decode call; `incoming`
    // receives the frame decoded meanwhile; the two swap instead of copying.
    float frameA[kHeldFrameFloats] = {};
    float frameB[kHeldFrameFloats] = {};
    float* held = frameA;
    float* incoming = frameB;
    uint32_t heldFrames = 0;
    int32_t heldChannels = 0;

    uint8_t ancillary[kAncillaryBytes] = {};
    // Ancillary bytes a call without PCM delivered; they belong to the held frame.
    uint8_t pendingAncillary[kAncillaryBytes] = {};
    uint32_t pendingAncillaryBytes = 0;
    // A frame's ancillary bytes without the side-information packet the synthesiser took.
    uint8_t ordinaryAncillary[kAncillaryBytes] = {};

    // The synthesiser's latency, hidden from the caller: the first output frames after a start
    // or reset (the synthesiser's initial silence) are dropped, and at the end of the stream one
    // more call hands out what the synthesiser still holds.
    uint32_t skipFrames = 0;
    bool flushPending = false;
    uint32_t lastFrames = 0;
    int32_t lastChannels = 0;
    bool lastScaling = false, lastLfeAttenuation = false;
    float flushOutput[1152 * kMaxSynthChannels] = {};

    bool firstFrame = true;      // the next decode first fills the delay
    bool dropHeaderFrame = false;  // the stream opens with a Xing/VBRI frame, which holds no audio
    bool endReached = false;     // the frame decoder reported "sync eof"
    bool endPending = false;     // the caller has no more bytes beyond those offered
    bool endForwarded = false;   // ... and the frame decoder has taken all of them
    uint32_t lastStatus = 0;
};

// Open with a given frame decoder (and, optionally, synthesiser); both are owned by the handle
// from then on, also when opening fails. A null synthesiser with output channels creates the
// standard one.
int32_t surdecOpenWith(SurroundDecoder** handle, int32_t outputChannels, FrameDecoder* decoder,
                       Synthesiser* synth = nullptr);

}  // namespace velmora

// Decodes the audio of one Layer III frame from its side information and main data: the
// stages in order, with the per-channel state that carries from frame to frame.
#pragma once
#include <stdint.h>

#include "frame_header.h"
#include "l3_hybrid.h"
#include "l3_requantize.h"
#include "l3_scalefactors.h"
#include "l3_side_info.h"
#include "l3_synthesis.h"

namespace velmora::l3 {

// Where PCM goes: sample s of channel ch at channel[ch][s * stride].
struct PcmTarget {
    float* channel[2];
    int32_t stride;
};

class L3Decoder {
public:
    L3Decoder() { reset(); }
    void reset();

    // Decodes the frame whose main data starts at mainData[0]; `mainDataBytes` are available
    // from there on. `pcm` receives header.granules * 576 samples per coded channel.
    // `subbandLimit` (32, 16 or 8) silences the subbands at and above it. Returns the bits of
    // audio data the frame used (the sum of its part2_3_length values).
    int32_t decodeFrame(const FrameHeader& header, SideInfo& si, const uint8_t* mainData, int32_t mainDataBytes,
                        const PcmTarget& pcm, int32_t subbandLimit);
    // Runs the filter banks on silence for the frame, so that they continue smoothly.
    void decodeSilentFrame(const FrameHeader& header, const PcmTarget& pcm, int32_t subbandLimit);

private:
    void synthesizeGranule(int32_t ch, float* xr, int32_t codedEnd, const GranuleChannel& g, const SfbTable& sfb,
                           float* pcm, int32_t stride, int32_t subbandLimit);

    Scalefactors sf_[2];
    HybridState hybrid_[2];
    SynthesisState synth_[2];
    ScaleRun runs_[kMaxScaleRuns];
    float xr_[2][kGranuleLines];
    float slots_[18][kSubbands];
};

}  // namespace velmora::l3

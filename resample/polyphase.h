// Single-stage polyphase conversion by L/M with a Kaiser-windowed sinc prototype, output block
// fixed by the caller. Internal to the converter.
#pragma once
#include <stdint.h>

#include "dot_kernels.h"

struct ErrorRecord;
struct ResamplerFilterRequest;

// Everything the set-up decides before any memory is taken.
struct PolyphasePlan {
    int64_t up;              // L: output rate / gcd
    int64_t down;            // M: input rate / gcd
    int32_t variant;         // 1, 2: exact table of L phases; 3: P phases, linear interpolation
    int32_t phases;          // P
    int32_t rows;            // table rows: P, or P + 1 when interpolating
    int32_t taps;            // T, taps per phase
    int32_t rowStride;       // T rounded up to whole 16-byte groups
    int64_t designLength;    // N, prototype length at the rate inputRate x L (odd)
    int32_t delay;           // output frames
    int64_t startPhase;      // position of output frame 0, in 1/L input samples
    int32_t outputFrames;    // per block
    int32_t maxInputFrames;  // largest input need of any block
    double passEdge;         // Hz
    double stopEdge;         // Hz
    double attenuation;      // dB, as requested
    double designAttenuation;  // dB, with a margin over the request
    double gain;
    double inputRate;
};

// Checks the request and designs the filter; a chain describes why it cannot be done.
ErrorRecord* polyphasePlan(PolyphasePlan* plan, int32_t inputRate, int32_t outputRate, int32_t outputFrames,
                           int32_t kernelIndex, const ResamplerFilterRequest* filterRequest);

struct PolyphaseState {
    PolyphasePlan plan;
    int32_t channels;
    int32_t historyStride;  // floats per channel: T kept samples + the largest block
    float* table;           // rows x rowStride, each row reversed for a forward dot product
    float* history;         // channels x historyStride, planar
    int64_t phase;          // of the next output frame, in [0, L)
    int64_t newest;         // input index of the newest sample the next output frame uses
    int64_t received;       // input frames taken so far
    DotKernels kernels;
};

// Takes the table and history memory and fills the table; "out of memory !" on failure.
ErrorRecord* polyphaseStart(PolyphaseState* state, const PolyphasePlan& plan, int32_t channels);
void polyphaseRelease(PolyphaseState* state);
// Input frames the next block needs.
int32_t polyphaseInputFrames(const PolyphaseState* state);
// Converts exactly polyphaseInputFrames() interleaved frames into plan.outputFrames frames.
void polyphaseProcess(PolyphaseState* state, const float* input, float* output);

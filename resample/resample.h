// Sample-rate converter: pass-through and single-stage polyphase Kaiser-windowed sinc,
// on interleaved float blocks with a fixed output block.
#pragma once
#include <stdint.h>

struct ErrorRecord;
struct Resampler;

// Filter request: five 32-bit floats. The stop band starts at min(cut-off + width, lower Nyquist
// frequency); when that would narrow the transition band, the band keeps its width and the
// pass-band edge moves down to lower Nyquist - width.
struct ResamplerFilterRequest {
    float attenuation;      // stop-band attenuation in dB; 0 = 90
    float cutoff;           // Hz; 0 = half the lower rate
    float transitionWidth;  // Hz; 0 = 0.166 x cut-off
    float gain;             // 1.0 (0 is taken as 1.0)
    float intermediateRate; // 0 = 50000 Hz (two-stage methods only, not built)
};

enum {
    RESAMPLE_OK = 0,
    RESAMPLE_ERR_PARAMS = 1,   // invalid parameters or failed set-up of the method
    RESAMPLE_ERR_HANDLE = 2,   // no handle given, or no memory for the instance
    RESAMPLE_ERR_BUFFERS = 3   // no memory for buffers
};

// Opens a converter. inputBlockEstimate and outputBlock are interleaved sample counts; the
// estimate must be whole frames but is otherwise advisory: resampleBuffers gives the real need.
// Methods: 0 pass-through (equal rates); 1 and 10..17 single-stage polyphase with sub-method 9
// or 91 (fixed output block); 1000..1013 reserved (accepted, convert nothing); 2, 3, 4 and the
// sub-methods 7, 8, 80, 81, 90 are refused with RESAMPLE_ERR_PARAMS.
// On failure, *error (when error is not null) receives the chain that describes it;
// the caller releases it with errorFree.
int resampleOpen(Resampler** handle, int32_t inputRate, int32_t outputRate, int32_t channels,
                 int32_t inputBlockEstimate, int32_t outputBlock, int32_t method, int32_t subMethod,
                 const ResamplerFilterRequest* filterRequest, ErrorRecord** error);
// The converter's input buffer, the interleaved input samples the next block needs (this may
// vary from block to block when the rates give no whole number of input frames per output
// block, so that the long-run ratio stays exact), and the output block size.
void resampleBuffers(Resampler* handle, float** inputBuffer, int32_t* inputSamples, int32_t* outputSamples);
// Converts one block: `inputCount` must equal the count resampleBuffers reported.
int resampleProcess(Resampler* handle, const float* input, int32_t inputCount,
                    float** output, int32_t* outputCount, ErrorRecord** error);
// Delay in output sample frames (0 for the pass-through).
int32_t resampleDelay(const Resampler* handle);
void resampleClose(Resampler* handle);

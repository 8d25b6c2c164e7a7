// Spatial analyser: per MP3 frame of six-channel audio, the stereo down-mix and one
// side-information payload. Set-up functions return 1 for success and 0 for failure.
#pragma once
#include <stdint.h>

struct SpatialAnalyzer;

// Allocates a zeroed analyser record (null when memory is short).
SpatialAnalyzer* bccencCreate();
// Configures the analyser; 1 on success, 0 on failure.
int bccencInit(SpatialAnalyzer* analyzer, int32_t sampleRate, int32_t inputChannels,
               int32_t downmixChannels, int32_t mp3EncoderDelay, int32_t mode);
// Consumes one MP3 frame (inputCount interleaved samples, 6 x 1152, 16-bit scale); writes the
// payload bytes and the interleaved stereo down-mix (2 x 1152 floats). 1 on success, 0 on failure.
int bccencProcessFrame(SpatialAnalyzer* analyzer, const float* input, int32_t inputCount,
                       uint8_t* payload, int32_t* payloadBytes, float* downmix, int32_t* downmixCount);
// Releases the analyser's buffers and the record itself; null is ignored.
void bccencFree(SpatialAnalyzer* analyzer);
// The analyser's delay in samples.
int32_t bccencDelay(const SpatialAnalyzer* analyzer);

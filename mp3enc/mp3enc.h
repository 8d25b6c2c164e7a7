// Public interface of the MPEG-1 Layer III encoder library.
// Entry points keep the system's calling convention (stdcall on 32-bit Windows).
#pragma once
#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define MP3ENC_CALL __stdcall
#else
#define MP3ENC_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MP3ENC_API_VERSION 0x630011

// Configuration record: 24 signed 32-bit words in this order (word 4 is a float).
typedef struct Mp3EncConfig {
    int32_t sampleRate;                 // 0: Hz, 44100 or 48000
    int32_t bitRate;                    // 1: total bit/s, ancillary share included
    int32_t inputChannels;              // 2: 1 or 2
    int32_t outputChannels;             // 3: 1 or 2, not above inputChannels
    float bandwidth;                    // 4: Hz, 0 = derived from the bit rate
    int32_t independentStereo;          // 5
    int32_t vbr;                        // 6
    int32_t vbrQuality;                 // 7: 0..100
    int32_t huffmanSearch;              // 8
    int32_t jointStereo;                // 9
    int32_t paddingMode;                // 10: 0 free, 1 never, 2 always, 3 by fraction
    int32_t crcProtection;              // 11
    int32_t privateBit;                 // 12
    int32_t copyrightBit;               // 13
    int32_t originalBit;                // 14
    int32_t stereoPreprocessingOption;  // 15
    int32_t dualChannel;                // 16
    int32_t ancillaryMode;              // 17: 0 raw, 1 framed
    int32_t ancillaryBitRate;           // 18: bit/s reserved for ancillary data
    int32_t rateLimitMode;              // 19
    int32_t rateLimit;                  // 20
    int32_t pipelineDepth;              // 21: 0 = 3
    int32_t qcOption2;                  // 22
    int32_t reserved;                   // 23: must be 0
} Mp3EncConfig;

// Information record: seven 32-bit words (word 0 is a float).
typedef struct Mp3EncInfo {
    float bandwidth;                // Hz
    int32_t encoderDelay;           // samples (1201)
    int32_t maxOutputBytesPerCall;
    int32_t framePeriodA;           // frame-control period values (1 unless paddingMode 1..3)
    int32_t framePeriodB;
    int32_t granulesPerFrame;
    int32_t ancillaryCapacityBits;
} Mp3EncInfo;

typedef struct Mp3EncInstance* Mp3EncHandle;

// Return codes of the library.
enum {
    MP3ENC_OK = 0,
    MP3ENC_ERR_CONFIG = 1,          // open: configuration / memory; encode: bad input count
    MP3ENC_ERR_OUTPUT_SMALL = 2,    // encode: buffer below maxOutputBytesPerCall
    MP3ENC_ERR_VERSION = 3,         // init: version mismatch
    MP3ENC_ERR_OVERFLOW = 4,        // encode: more bytes produced than the buffer holds
    MP3ENC_ERR_ANCILLARY = 5,       // encode: negative ancillary count
    MP3ENC_END_OF_STREAM = -2
};

int MP3ENC_CALL mp3encInit(int32_t expectedVersion, int32_t* libraryVersion);
void MP3ENC_CALL mp3encSetDefaults(Mp3EncConfig* config);
int MP3ENC_CALL mp3encOpen(const Mp3EncConfig* config, Mp3EncHandle* handle);
int MP3ENC_CALL mp3encEncode(Mp3EncHandle handle, const float* input, int32_t inputCount,
                             uint8_t* output, int32_t outputSize, int32_t* bytesProduced,
                             const uint8_t* ancillary, int32_t* ancillaryCount,
                             int32_t* markerRequest);
int MP3ENC_CALL mp3encGetInfo(Mp3EncHandle handle, Mp3EncInfo* info);
// Moves pending frames into output, at most maxOutputBytesPerCall bytes per call: call it until
// it produces no bytes.
int MP3ENC_CALL mp3encFlushOutput(Mp3EncHandle handle, uint8_t* output, int32_t* bytesProduced);
int32_t MP3ENC_CALL mp3encGetMarkerOffset(Mp3EncHandle handle);
int32_t MP3ENC_CALL mp3encGetGranuleCount(Mp3EncHandle handle);
void MP3ENC_CALL mp3encClose(Mp3EncHandle handle);
// Frames released by the last mp3encEncode call: a count followed by each frame's size in bytes.
const int32_t* MP3ENC_CALL mp3encGetFrameList(Mp3EncHandle handle);

// Tuning record of an instance (gain 1.0 at open); nothing in the system changes it.
typedef struct Mp3EncTuning {
    float gain;
    int32_t qualityFlag;  // set when rateLimit is 0, vbrQuality nonzero and rateLimitMode 0
} Mp3EncTuning;
Mp3EncTuning* MP3ENC_CALL mp3encGetTuning(Mp3EncHandle handle);

#ifdef __cplusplus
}
#endif

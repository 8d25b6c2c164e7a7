// Surround encoder engine: interleaved float PCM of one, two or six channels in, MP3 bytes out.
// Six channels are analysed into a stereo down-mix plus one side-information packet per MP3 frame.
// Calling order: surencOpen, surencStart, [surencGetStreamInfo], surencEncode ..., surencEncode with
// no input until it returns neither bytes nor a request, surencClose.
#pragma once
#include <stdint.h>

#include "mp3enc.h"

struct SurroundEncoder;

// Status codes of the engine.
enum : uint32_t {
    SURENC_OK = 0,
    SURENC_ERR_MEMORY = 1,   // open: out of memory
    SURENC_ERR_REQUEST = 2,  // open: channel count not 1/2/6 or no table row; start: MP3 encoder refused
    SURENC_ERR_SETUP = 3,    // open: resampler, spatial record or encoder binding; start: spatial set-up
    SURENC_ERR_FRAME = 4     // encode: resampler, spatial analyser, MP3 encoder, ancillary bytes unplaced
};

// The MP3 encoder as the engine sees it: the library's entry points. The engine binds the real
// library by default; tests bind a double with the same behaviour contract.
struct Mp3EncApi {
    int(MP3ENC_CALL* init)(int32_t expectedVersion, int32_t* libraryVersion);
    void(MP3ENC_CALL* setDefaults)(Mp3EncConfig* config);
    int(MP3ENC_CALL* open)(const Mp3EncConfig* config, Mp3EncHandle* handle);
    int(MP3ENC_CALL* encode)(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output,
                             int32_t outputSize, int32_t* bytesProduced, const uint8_t* ancillary,
                             int32_t* ancillaryCount, int32_t* markerRequest);
    int(MP3ENC_CALL* getInfo)(Mp3EncHandle handle, Mp3EncInfo* info);
    void(MP3ENC_CALL* close)(Mp3EncHandle handle);
};
extern const Mp3EncApi kMp3EncLibrary;

// rateMode 0: the output rate is chosen from the input rate; 1: the table's fixed rate.
uint32_t surencOpen(SurroundEncoder** handle, int32_t inputRate, int32_t bitRate, int32_t channels, int32_t rateMode);
uint32_t surencOpenWithEncoder(SurroundEncoder** handle, int32_t inputRate, int32_t bitRate, int32_t channels,
                               int32_t rateMode, const Mp3EncApi* encoder);
// Opens the MP3 encoder and the spatial analyser. When the MP3 encoder refuses (2) or the spatial
// analyser cannot be set up (3) the instance is destroyed and must not be closed again; a call
// with an invalid handle or argument, or a second start, returns 2 and leaves the instance alive.
// *inputBlock: interleaved samples of the first input block.
uint32_t surencStart(SurroundEncoder* handle, int32_t* inputBlock);
// Six words: encoder bandwidth (float bits), output rate, total delay in samples, stream channels
// (6 with side information), MP3 channels, largest output of one MP3 encoder call.
uint32_t surencGetStreamInfo(int32_t info[6], const SurroundEncoder* handle);
// input: full-scale +-1.0 interleaved floats (not modified); *inputCount in: samples offered,
// out: samples not taken. *samplesToFillBlock: samples the engine wants next; left unwritten in the
// final drain stage. Output bytes go to `output` (at most outputCapacity), count in *outputBytes.
uint32_t surencEncode(SurroundEncoder* handle, const float* input, int32_t* inputCount, int32_t* samplesToFillBlock,
                      int32_t outputCapacity, uint8_t* output, int32_t* outputBytes);
// Frees everything; an invalid or null handle is ignored. Always 0.
uint32_t surencClose(SurroundEncoder* handle);

// Choices the engine makes at open, exposed for inspection.
struct SurroundEncoderSetup {
    int32_t outputRate;
    int32_t cutoff;           // Hz
    int32_t ancillaryRate;    // bit/s, 0 without side information
    int32_t hasLowpass;       // a low-pass record was built for the resampler
    int32_t resamplerMethod;  // 0 pass-through, 11 exact halving, 16 general polyphase
};
uint32_t surencGetSetup(SurroundEncoderSetup* setup, const SurroundEncoder* handle);

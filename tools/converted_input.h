// A WAV input brought to another sample rate by the converter (a pass-through at equal rates),
// in blocks of one MP3 frame. The converter's delay is taken off at the start and the end is
// completed, so that the output holds round(input frames x output rate / input rate) frames
// aligned with the input, as a file at the output rate would be.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "rate_table.h"

struct Resampler;
class TBFileInputHandler;

class ConvertedInput {
public:
    ConvertedInput() = default;
    ~ConvertedInput();
    ConvertedInput(const ConvertedInput&) = delete;
    ConvertedInput& operator=(const ConvertedInput&) = delete;

    // The input's reader stays the caller's; the converter is set up as the engine would ask for it
    // (`request`); `problem` says why it cannot be.
    bool open(TBFileInputHandler& input, int32_t inputRate, int32_t outputRate, int32_t channels,
              const ConverterRequest& request, std::string& problem);
    // The next frames at the output rate (interleaved; at most one MP3 frame), 0 at the end,
    // -1 when the converter fails. The samples stay valid until the next call.
    int32_t next(const float** samples);
    // Input frames read so far.
    uint64_t inputFrames() const { return inputFrames_; }

private:
    int32_t readInput(float* destination, int32_t frames);
    int32_t nextConverted(const float** samples);

    TBFileInputHandler* input_ = nullptr;
    Resampler* resampler_ = nullptr;
    int32_t inputRate_ = 0, outputRate_ = 0, channels_ = 0;
    int32_t blockLength_ = 0;      // the reader's block, in frames
    std::vector<float> direct_;    // the block of a pass-through
    bool inputEnded_ = false;
    uint64_t inputFrames_ = 0;
    int64_t toSkip_ = 0;           // converter delay still to drop, in output frames
    uint64_t delivered_ = 0;       // output frames handed out
};

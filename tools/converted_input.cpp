/*
 * Delivers a block reader's frames either unchanged or through a resampler, at most one MP3 frame
 * per call. open chooses the path. next pulls input through readInput, which tracks the reader's
 * block length, the end of input and the count of input frames. nextConverted drops the
 * converter's start delay and cuts the tail, so the total output equals the input length rescaled
 * to the output rate.
 */
#include "converted_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "error_handler.h"
#include "resample.h"
#include "tonbase.h"

namespace {

constexpr int32_t kFrameSamples = 1152;  // one MPEG-1 Layer III frame

}  // namespace

ConvertedInput::~ConvertedInput() {
    if (resampler_) resampleClose(resampler_);
}

bool ConvertedInput::open(TBFileInputHandler& input, int32_t inputRate, int32_t outputRate, int32_t channels,
                          const ConverterRequest& request, std::string& problem) {
    input_ = &input;
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    channels_ = channels;
    // At equal rates no resampler is made and resampler_ stays null, so next takes the
    // pass-through path with a buffer of 1152 frames.
    if (inputRate == outputRate) {
        direct_.assign(size_t(kFrameSamples) * size_t(channels), 0.0f);
        return true;
    }
    // Input expected per output block, rounded: from 44100 Hz to 48000 Hz, 44100 / 48000 x 1152 =
    // 1058.4, giving 1058 frames times the channel count.
    const int32_t estimate = int32_t(std::lround(double(inputRate) / outputRate * kFrameSamples)) * channels;
    ErrorRecord* error = nullptr;
    if (resampleOpen(&resampler_, inputRate, outputRate, channels, estimate, kFrameSamples * channels, request.method,
                     request.subMethod, request.lowpass ? &request.filter : nullptr, &error) != RESAMPLE_OK) {
        errorFree(error);
        resampler_ = nullptr;
        problem = "cannot convert " + std::to_string(inputRate) + " Hz to " + std::to_string(outputRate) + " Hz";
        return false;
    }
    errorFree(error);
    // The delay is counted in output frames, because nextConverted takes it off the frames the
    // converter produces.
    toSkip_ = resampleDelay(resampler_);
    return true;
}

int32_t ConvertedInput::readInput(float* destination, int32_t frames) {
    if (inputEnded_) {
        std::fill(destination, destination + size_t(frames) * size_t(channels_), 0.0f);
        return 0;
    }
    // The reader's buffer is made anew on every change of length.
    if (frames != blockLength_) {
        if (!input_->SetBlockLength(uint32_t(frames))) return -1;
        blockLength_ = frames;
    }
    // A short or empty block comes back completed with zeros.
    (*input_) >> destination;
    const int32_t got = int32_t(input_->GetFramesRead());
    // A short block is the last one (a pipe, too, delivers whole blocks until its end).
    if (!input_->IsGood() || got < frames) inputEnded_ = true;
    inputFrames_ += uint64_t(got);
    return got;
}

int32_t ConvertedInput::next(const float** samples) {
    if (resampler_) return nextConverted(samples);
    const int32_t got = readInput(direct_.data(), kFrameSamples);
    *samples = direct_.data();
    return std::max(got, 0);
}

int32_t ConvertedInput::nextConverted(const float** samples) {
    // Final once the input has ended: the length the input has at the output rate.
    auto target = [this] {
        // Integer rounding to nearest: 1000 input frames from 44100 Hz to 48000 Hz give (48000000
        // + 22050) / 44100 = 1088.
        return (inputFrames_ * uint64_t(outputRate_) + uint64_t(inputRate_ / 2)) / uint64_t(inputRate_);
    };
    for (;;) {
        // After the input ends, readInput returns zeros, which keep the converter flushing its
        // tail until the target is reached.
        if (inputEnded_ && delivered_ >= target()) return 0;
        float* block = nullptr;
        int32_t inputSamples = 0, outputSamples = 0;
        resampleBuffers(resampler_, &block, &inputSamples, &outputSamples);
        if (readInput(block, inputSamples / channels_) < 0) return -1;
        float* out = nullptr;
        int32_t produced = 0;
        ErrorRecord* error = nullptr;
        const int status = resampleProcess(resampler_, block, inputSamples, &out, &produced, &error);
        errorFree(error);
        if (status != RESAMPLE_OK) return -1;
        int64_t frames = produced / channels_;
        const int64_t skip = std::min(toSkip_, frames);
        toSkip_ -= skip;
        frames -= skip;
        // The cap applies only once the input has ended, because before that target() is still
        // growing.
        if (inputEnded_) frames = std::min<int64_t>(frames, int64_t(target()) - int64_t(delivered_));
        // A block wholly taken by the delay or the cap gives nothing, so the loop feeds the
        // converter again.
        if (frames <= 0) continue;
        delivered_ += uint64_t(frames);
        *samples = out + skip * channels_;
        return int32_t(frames);
    }
}

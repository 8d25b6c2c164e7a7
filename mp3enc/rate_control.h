// Frame lengths of MPEG-1 Layer III and the constant-rate choice of each frame's bit-rate
// index and padding, which keeps the long-run rate exact.
#pragma once
#include <stdint.h>

namespace mp3 {

constexpr int kTopBitRateIndex = 14;

// Layer III bit rates of MPEG-1 in bit/s (ISO/IEC 11172-3, 2.4.2.3), index 1..14; 0 otherwise.
int32_t layer3BitRate(int index);
// Frame length in bits without the padding byte: 8 x floor(1152 x rate / (8 x sampleRate)).
int32_t frameBitsOf(int index, int32_t sampleRate);
// The header's sampling_frequency index for the rates this writer supports (44100 -> 0,
// 48000 -> 1), -1 for every other rate.
int sampleRateIndexOf(int32_t sampleRate);

class FrameSizeControl {
public:
    // paddingMode 0 free, 1 never, 2 always, 3 by the fractional part (turned into 1 or 2 here).
    // Returns 0, or 1 when the rate needs frames longer than the largest bit-rate index.
    int open(int32_t bitRate, int32_t sampleRate, int paddingMode);
    // The next frame at constant rate (once per frame, before its first granule is coded).
    void choose(int* index, int* padding);

    int32_t bitsOf(int index) const { return frameBitsOf(index, sampleRate_); }
    int lowerIndex() const { return lower_; }
    int upperIndex() const { return upper_; }
    int paddingMode() const { return paddingMode_; }
    int lastIndex() const { return lastIndex_; }
    int lastPadding() const { return lastPadding_; }

private:
    int32_t sampleRate_ = 0;
    int64_t numerator_ = 0;    // bitRate x 1152 and sampleRate, reduced by common small primes
    int64_t denominator_ = 1;
    int64_t balance_ = 0;      // running frame-length error in numerator units
    int lower_ = 1, upper_ = 1;
    int paddingMode_ = 0;
    int lastIndex_ = 0, lastPadding_ = 0;
};

// Variable rate: the smallest index whose padded length reaches neededBits plus the frame's
// ancillary bits (up to index 14, or 13 with the rate limit mode). When the last candidate is
// taken, the frame's ancillary bits become 0 (a negative value is kept).
int chooseVariableRateIndex(int32_t sampleRate, int32_t neededBits, bool rateLimitMode,
                            int32_t* frameAncillaryBits);

}  // namespace mp3

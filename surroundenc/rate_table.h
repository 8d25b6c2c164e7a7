// Which output sample rate and audio bandwidth a bit rate and channel count get.
#pragma once
#include <stdint.h>

#include "resample.h"

struct RateRow {
    int32_t channels;
    int32_t minBitRate, maxBitRate;  // inclusive
    int32_t autoLow;                 // lowest output rate of rate mode 0
    int32_t fixedLow, fixedHigh;     // output-rate interval of rate mode 1
    int32_t autoHigh;                // highest output rate of rate mode 0
    int32_t bandwidth;               // Hz, upper limit of the low-pass cut-off
};

constexpr int kRateRowCount = 43;
extern const RateRow kRateRows[kRateRowCount];
constexpr int kCandidateRateCount = 9;
extern const int32_t kCandidateRates[kCandidateRateCount];

// The first row (mono rows, then stereo, then six-channel) whose channels match and whose
// interval holds the bit rate; null when none does.
const RateRow* findRateRow(int32_t channels, int32_t bitRate);
// Output rate for an input rate: rate mode 0 searches [autoLow, autoHigh], rate mode 1 takes the
// fixed rate or searches [fixedLow, fixedHigh]; the candidate with the greatest common divisor
// with the input rate wins, the lower one on ties. 0 when no rate results.
int32_t chooseOutputRate(const RateRow& row, int32_t inputRate, int32_t rateMode);

// How the engine asks the converter to take the input rate to the output rate: whether a low-pass
// is requested (rate mode 0: whenever the rates differ; rate mode 1: also when the band limit lies
// below the output rate's Nyquist frequency), its cut-off (the row's bandwidth, at most half of
// either rate) with a transition of a tenth of it and 75 dB of stop band, and the method (0 pass-
// through, 11 exact halving, 16 general polyphase), always with sub-method 9 (fixed output block).
struct ConverterRequest {
    int32_t cutoff = 0;            // Hz, also the MP3 encoder's bandwidth
    bool lowpass = false;
    ResamplerFilterRequest filter{};  // meaningful when lowpass is set
    int32_t method = 0;
    int32_t subMethod = 9;
};
ConverterRequest converterRequest(const RateRow& row, int32_t inputRate, int32_t outputRate, int32_t rateMode);

// Which output sample rate and audio bandwidth a bit rate and channel count get.
#pragma once
#include <stdint.h>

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

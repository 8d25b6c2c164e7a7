/*
 * Picks stream parameters from a fixed table. findRateRow maps a channel count and bit rate to a
 * row. chooseOutputRate picks, from that row's interval, the candidate sample rate sharing the
 * largest divisor with the input rate. converterRequest turns the row, both rates and the rate
 * mode into low-pass and method settings for the converter. The row found first is passed to the
 * other two, and none of them keeps state.
 */
#include "rate_table.h"

#include <algorithm>
#include <numeric>

// channels, bit-rate interval, autoLow, fixedLow, fixedHigh, autoHigh, bandwidth.
const RateRow kRateRows[kRateRowCount] = {
    {1, 8000, 15999, 8000, 8000, 8000, 11025, 3266},
    {1, 16000, 17999, 11025, 11025, 11025, 16000, 4722},
    {1, 18000, 19999, 11025, 12000, 12000, 16000, 5086},
    {1, 20000, 23999, 11025, 12000, 12000, 16000, 5450},
    {1, 24000, 31999, 16000, 16000, 16000, 24000, 6178},
    {1, 32000, 39999, 16000, 22050, 22050, 24000, 7634},
    {1, 40000, 47999, 22050, 22050, 22050, 32000, 9090},
    {1, 48000, 55999, 22050, 24000, 24000, 32000, 10546},
    {1, 56000, 63999, 32000, 32000, 32000, 48000, 12002},
    {1, 64000, 79999, 32000, 44100, 44100, 48000, 13458},
    {1, 80000, 95999, 32000, 44100, 44100, 48000, 16370},
    {1, 96000, 111999, 32000, 44100, 44100, 48000, 19282},
    {1, 112000, 127999, 32000, 44100, 44100, 48000, 22194},
    {1, 128000, 159999, 32000, 44100, 44100, 48000, 24000},
    {1, 160000, 191999, 32000, 44100, 44100, 48000, 24000},
    {1, 192000, 223999, 32000, 44100, 44100, 48000, 24000},
    {1, 224000, 255999, 32000, 44100, 44100, 48000, 24000},
    {1, 256000, 319999, 32000, 44100, 44100, 48000, 24000},
    {1, 320000, 320000, 32000, 44100, 44100, 48000, 24000},
    {2, 16000, 17999, 8000, 8000, 8000, 12000, 3400},
    {2, 18000, 19999, 8000, 8000, 8000, 12000, 3625},
    {2, 20000, 23999, 8000, 11025, 11025, 12000, 3850},
    {2, 24000, 31999, 11025, 11025, 11025, 16000, 4300},
    {2, 32000, 39999, 11025, 16000, 16000, 16000, 5174},
    {2, 40000, 47999, 16000, 16000, 16000, 24000, 6031},
    {2, 48000, 55999, 16000, 22050, 22050, 24000, 7470},
    {2, 56000, 63999, 22050, 22050, 22050, 24000, 8909},
    {2, 64000, 79999, 22050, 24000, 24000, 24000, 10348},
    {2, 80000, 95999, 22050, 24000, 24000, 32000, 11025},
    {2, 96000, 111999, 32000, 32000, 32000, 44100, 11892},
    {2, 112000, 127999, 32000, 44100, 44100, 48000, 13642},
    {2, 128000, 159999, 32000, 44100, 44100, 48000, 15804},
    {2, 160000, 191999, 32000, 44100, 44100, 48000, 20192},
    {2, 192000, 223999, 32000, 44100, 44100, 48000, 24000},
    {2, 224000, 255999, 32000, 44100, 44100, 48000, 24000},
    {2, 256000, 319999, 32000, 44100, 44100, 48000, 24000},
    {2, 320000, 320000, 32000, 44100, 48000, 48000, 24000},
    {6, 128000, 159999, 44100, 44100, 44100, 48000, 14800},
    {6, 160000, 191999, 44100, 44100, 44100, 48000, 16000},
    {6, 192000, 223999, 44100, 44100, 48000, 48000, 16000},
    {6, 224000, 255999, 44100, 44100, 48000, 48000, 18500},
    {6, 256000, 319999, 44100, 44100, 48000, 48000, 20000},
    {6, 320000, 320000, 44100, 44100, 48000, 48000, 24000},
};

// Ascending order matters: bestDivisorRate keeps the earlier candidate on equal divisors, so the
// lower rate wins ties.
const int32_t kCandidateRates[kCandidateRateCount] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Linear scan in table order that returns the first row matching both the channel count and the
// inclusive interval. Channel counts other than 1, 2 and 6 give null, and so do bit rates outside
// that count's rows, such as below 128000 for six channels or above 320000 for any count.
const RateRow* findRateRow(int32_t channels, int32_t bitRate) {
    for (const RateRow& row : kRateRows) {
        if (row.channels == channels && bitRate >= row.minBitRate && bitRate <= row.maxBitRate) return &row;
    }
    return nullptr;
}

namespace {

int32_t bestDivisorRate(int32_t low, int32_t high, int32_t inputRate) {
    int32_t best = 0, bestDivisor = 0;
    for (int32_t rate : kCandidateRates) {
        if (rate < low || rate > high) continue;
        // A non-positive input rate becomes 0, and gcd(rate, 0) is the rate itself, so the highest
        // in-range candidate then wins. For input 44100 in [32000, 48000] the divisors are 100,
        // 44100 and 300, so 44100 wins; for input 48000 they are 16000, 300 and 48000, so 48000
        // wins.
        int32_t divisor = std::gcd(rate, inputRate > 0 ? inputRate : 0);
        if (best == 0 || divisor > bestDivisor) {
            best = rate;
            bestDivisor = divisor;
        }
    }
    // Stays 0 when no candidate lies in [low, high].
    return best;
}

}  // namespace

int32_t chooseOutputRate(const RateRow& row, int32_t inputRate, int32_t rateMode) {
    if (rateMode == 0) return bestDivisorRate(row.autoLow, row.autoHigh, inputRate);
    if (rateMode == 1) {
        // A single fixed rate is returned as it stands, without searching the candidates.
        if (row.fixedLow == row.fixedHigh) return row.fixedLow;
        return bestDivisorRate(row.fixedLow, row.fixedHigh, inputRate);
    }
    // Any other rate mode gives no output rate.
    return 0;
}

ConverterRequest converterRequest(const RateRow& row, int32_t inputRate, int32_t outputRate, int32_t rateMode) {
    ConverterRequest r;
    // For stereo at 128000 bit/s with input 48000 and output 44100, min(15804, 22050, 24000) gives
    // 15804.
    r.cutoff = std::min({row.bandwidth, outputRate / 2, inputRate / 2});
    r.lowpass = (rateMode == 0 && outputRate != inputRate) ||
                (rateMode == 1 && (outputRate != inputRate || r.cutoff < outputRate / 2));
    if (r.lowpass) r.filter = {75.0f, float(r.cutoff), 0.1f * float(r.cutoff), 1.0f, 0.0f};
    r.method = 16;
    if (!r.lowpass && inputRate == outputRate) r.method = 0;
    else if (outputRate > 0 && inputRate == 2 * outputRate) r.method = 11;
    return r;
}

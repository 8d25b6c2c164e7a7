/*
 * Turns MPEG-1 Layer III bit-rate indices into frame lengths and picks each frame's index and
 * padding. FrameSizeControl::open must run first: it stores the exact frame length bitRate x 1152
 * / sampleRate as a fraction and the two indices around it. Each choose call then takes, from up
 * to four index/padding candidates, the one that keeps the running length error nearest zero.
 * chooseVariableRateIndex serves variable rate on its own.
 */
#include "rate_control.h"

#include <algorithm>

#include "frame_header.h"

namespace mp3 {

int32_t layer3BitRate(int index) {
    return index <= kTopBitRateIndex ? velmora::l3::bitrateOf(velmora::l3::MpegVersion::Mpeg1, 3, index) : 0;
}

int32_t frameBitsOf(int index, int32_t sampleRate) {
    if (sampleRate <= 0) return 0;
    // Example: index 9 at 44100 Hz is 1152 x 128000 / 352800 = 417.96, floored to 417 bytes, so
    // 3336 bits.
    return int32_t(8 * (int64_t(1152) * layer3BitRate(index) / (int64_t(8) * sampleRate)));
}

int sampleRateIndexOf(int32_t sampleRate) {
    if (sampleRate == 44100) return 0;
    if (sampleRate == 48000) return 1;
    return -1;
}

int FrameSizeControl::open(int32_t bitRate, int32_t sampleRate, int paddingMode) {
    *this = FrameSizeControl();
    if (sampleRate <= 0 || bitRate < 0 || paddingMode < 0 || paddingMode > 3) return 1;
    sampleRate_ = sampleRate;
    const int64_t num = int64_t(bitRate) * 1152;
    // Both checks fail when even the top index, with its padding byte in the second check, stays
    // shorter than the exact length.
    if (num / sampleRate / 8 * 8 > bitsOf(kTopBitRateIndex)) return 1;
    if (num > (int64_t(bitsOf(kTopBitRateIndex)) + 8) * sampleRate) return 1;

    numerator_ = num;
    denominator_ = sampleRate;
    // Numerator and denominator shrink together, so their ratio and the balance units keep their
    // meaning.
    for (int p : {2, 3, 5, 7, 11, 13, 17, 19})
        while (numerator_ % p == 0 && denominator_ % p == 0 && numerator_ > 0) {
            numerator_ /= p;
            denominator_ /= p;
        }
    lower_ = 1;
    for (int i = 1; i <= kTopBitRateIndex; ++i)
        if (bitsOf(i) * denominator_ <= numerator_) lower_ = i;
    // Upper equals lower only when the exact length is met with no remainder; otherwise it is the
    // next index, at most the top one.
    upper_ = bitsOf(lower_) * denominator_ == numerator_ ? lower_ : std::min(lower_ + 1, kTopBitRateIndex);

    paddingMode_ = paddingMode;
    // At most half a sample-rate unit left over means no padding; more means padding on every
    // frame.
    if (paddingMode == 3) paddingMode_ = 2 * (num % sampleRate) <= sampleRate ? 1 : 2;
    return 0;
}

void FrameSizeControl::choose(int* index, int* padding) {
    struct Candidate { int index, padding; };
    const Candidate candidates[4] = {{lower_, 0}, {lower_, 1}, {upper_, 0}, {upper_, 1}};
    int best = -1;
    int64_t bestError = 0, bestBalance = 0;
    for (const Candidate& c : candidates) {
        if ((paddingMode_ == 1 && c.padding) || (paddingMode_ == 2 && !c.padding)) continue;
        // Balance after this frame: the exact length is subtracted, the candidate's length added.
        // On equal error the earlier candidate wins.
        const int64_t next = balance_ - numerator_ + int64_t(bitsOf(c.index) + 8 * c.padding) * denominator_;
        const int64_t error = next < 0 ? -next : next;
        if (best < 0 || error < bestError) {
            best = int(&c - candidates);
            bestError = error;
            bestBalance = next;
        }
    }
    balance_ = bestBalance;
    lastIndex_ = *index = candidates[best].index;
    lastPadding_ = *padding = candidates[best].padding;
}

int chooseVariableRateIndex(int32_t sampleRate, int32_t neededBits, bool rateLimitMode,
                            int32_t* frameAncillaryBits) {
    const int last = rateLimitMode ? kTopBitRateIndex - 1 : kTopBitRateIndex;
    const int32_t anc = frameAncillaryBits ? *frameAncillaryBits : 0;
    int i = 1;
    while (i < last && frameBitsOf(i, sampleRate) + 8 < neededBits + anc) ++i;
    if (i == last && frameAncillaryBits && *frameAncillaryBits > 0) *frameAncillaryBits = 0;
    return i;
}

}  // namespace mp3

/*
 * Implements the pre-scan over interleaved six-channel blocks: scanAnalyseBlock marks active
 * channels, tracks whether the same two channels carry signal block after block, and tests four
 * scaled-copy relations, adding to counters that scanDecide turns into a verdict and clears. Call
 * scanOpen, then scanReset, then scanAnalyseBlock repeatedly with a scanDecide between groups of
 * blocks, and finally scanClose.
 */
#include "fake_stereo_scan.h"

#include <cmath>
#include <new>

namespace {
constexpr int kLeft = 0, kRight = 1, kCenter = 2, kLeftSurround = 4, kRightSurround = 5;
}

// Value-initialising zeroes every counter, including those scanReset leaves alone.
int scanOpen(FakeStereoScan** record) {
    if (!record) return -1;
    *record = new (std::nothrow) FakeStereoScan{};
    return *record ? 0 : -1;
}

int scanReset(FakeStereoScan* record) {
    if (!record) return -1;
    record->blockCount = 0;
    record->lastPairFirst = 0;
    record->lastPairSecond = 0;
    return 0;
}

int isChannelActive(const float* samples, int32_t channel, int32_t stride, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[channel + i * stride]) > kScanActivityThreshold) return 1;
    }
    return 0;
}

// Averages |a/b| over frames where b is not 0, then requires every such frame to match that ratio
// within the tolerance. Example: a exactly 2b gives r = 2 and deviation 0, so it is a copy.
int isScaledCopy(const float* a, int32_t aOffset, int32_t aStride, const float* b, int32_t bOffset,
                 int32_t bStride, int32_t frames) {
    double ratioSum = 0.0;
    int32_t used = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const float bi = b[bOffset + i * bStride];
        if (bi == 0.0f) continue;
        ratioSum += std::fabs(a[aOffset + i * aStride] / bi);
        ++used;
    }
    // With no frame to compare there is no evidence of a copy. (The callers only ask about an
    // active b, so this never decides a block.)
    if (used == 0) return 0;
    const float r = float(ratioSum / used);
    for (int32_t i = 0; i < frames; ++i) {
        const float bi = b[bOffset + i * bStride];
        if (bi == 0.0f) continue;
        const float ai = a[aOffset + i * aStride];
        // The comparison is always made at the scale of the quieter signal: a against r*b when a
        // is smaller, a/r against b when it is larger.
        const float deviation = r <= 1.0f ? std::fabs(ai - r * bi) : std::fabs(ai / r - bi);
        if (deviation > kScanCopyTolerance) return 0;
    }
    return 1;
}

int scanAnalyseBlock(FakeStereoScan* record, const float* samples, int32_t sampleCount, int32_t channels) {
    if (!record || !samples || channels < 6 || sampleCount < 0) return -1;
    int32_t frames = sampleCount / channels;
    // The clamp keeps writes to scratch within its kScanBlockFrames entries.
    if (frames > kScanBlockFrames) frames = kScanBlockFrames;
    const int32_t c = channels;
    record->blockCount += 1;
    record->copyFlag = 0;

    int32_t activeCount = 0;
    int32_t pair[2] = {0, 0};
    for (int32_t ch = 0; ch < 6; ++ch) {
        record->active[ch] = isChannelActive(samples, ch, c, frames);
        if (record->active[ch]) {
            // pair holds the first two active channels in ascending order, so it never equals the
            // reset value 0,0 and the first pair after a reset is only remembered, not counted.
            if (activeCount < 2) pair[activeCount] = ch;
            ++activeCount;
        }
    }
    if (activeCount == 2) {
        if (pair[0] == record->lastPairFirst && pair[1] == record->lastPairSecond) {
            record->samePairCount += 1;
        } else {
            record->lastPairFirst = pair[0];
            record->lastPairSecond = pair[1];
        }
    }

    const int32_t* active = record->active;
    if (active[kLeft] && active[kLeftSurround] && isScaledCopy(samples, kLeft, c, samples, kLeftSurround, c, frames))
        record->copyFlag = 1;
    if (active[kRight] && active[kRightSurround] &&
        isScaledCopy(samples, kRight, c, samples, kRightSurround, c, frames))
        record->copyFlag = 1;
    float* scratch = record->scratch;
    for (int32_t i = 0; i < frames; ++i) scratch[i] = samples[i * c + kLeft] - samples[i * c + kRight];
    if (active[kCenter] && isScaledCopy(scratch, 0, 1, samples, kCenter, c, frames)) record->copyFlag = 1;
    for (int32_t i = 0; i < frames; ++i) scratch[i] = samples[i * c + kLeft] + samples[i * c + kRight];
    if (active[kCenter] && isScaledCopy(scratch, 0, 1, samples, kCenter, c, frames)) record->copyFlag = 1;

    record->copyBlockCount += uint32_t(record->copyFlag);
    return 0;
}

// Strictly more than 80 %: 9 of 10 blocks is stereo-like, 8 of 10 is not. The last pair survives
// the clearing, so a pair can keep counting across decisions.
int scanDecide(FakeStereoScan* record, int32_t* stereoLike) {
    if (!record) return -1;
    const float blocks = float(record->blockCount);
    const bool samePair = blocks > 0.0f && float(record->samePairCount) / blocks > kScanDecisionThreshold;
    const bool copies = blocks > 0.0f && float(record->copyBlockCount) / blocks > kScanDecisionThreshold;
    if (stereoLike) *stereoLike = (samePair || copies) ? 1 : 0;
    record->blockCount = 0;
    record->samePairCount = 0;
    record->copyBlockCount = 0;
    return 0;
}

int scanClose(FakeStereoScan** record) {
    if (!record || !*record) return -1;
    delete *record;
    *record = nullptr;
    return 0;
}

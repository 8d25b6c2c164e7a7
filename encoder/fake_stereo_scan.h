// Pre-scan that tells genuine six-channel content from stereo spread over six channels:
// per block, which channels are active, whether exactly the same two channels carry signal
// block after block, and whether a channel is a scaled copy of another (surrounds of the
// fronts, centre of L+R or L-R). Samples are on the 16-bit scale (+-32768).
#pragma once
#include <stdint.h>

constexpr int32_t kScanBlockFrames = 1152;
constexpr float kScanActivityThreshold = 8.0f;
constexpr float kScanCopyTolerance = 8.0f;
constexpr int32_t kScanBlocksPerDecision = 10;
constexpr float kScanDecisionThreshold = 0.8f;
constexpr float kScanGenuineShareThreshold = 0.05f;

struct FakeStereoScan {
    uint32_t blockCount;      // blocks analysed since the last decision
    uint32_t samePairCount;   // of those, blocks with the same two active channels as before
    int32_t lastPairFirst;    // channels of the last block with exactly two active ones
    int32_t lastPairSecond;
    int32_t active[6];
    int32_t copyFlag;
    uint32_t copyBlockCount;  // blocks since the last decision that showed a scaled copy
    float scratch[kScanBlockFrames];  // L-R or L+R of the current block
};

// 0, or -1 and a null record when memory is exhausted.
int scanOpen(FakeStereoScan** record);
// Clears blockCount and the last pair; -1 for a null record.
int scanReset(FakeStereoScan* record);
// One block of sampleCount / channels frames (at most kScanBlockFrames, six channels L R C LFE Ls Rs).
int scanAnalyseBlock(FakeStereoScan* record, const float* samples, int32_t sampleCount, int32_t channels);
// Stereo-like when more than 80 % of the blocks since the last decision were same-pair or copy
// blocks; clears the counters. -1 for a null record.
int scanDecide(FakeStereoScan* record, int32_t* stereoLike);
// Frees the record and clears the pointer; -1 when it was already null.
int scanClose(FakeStereoScan** record);

// 1 when any sample of the channel exceeds the activity threshold in magnitude.
int isChannelActive(const float* samples, int32_t channel, int32_t stride, int32_t frames);
// 1 when a is a scaled copy of b within the copy tolerance, over the frames where b is not 0.
int isScaledCopy(const float* a, int32_t aOffset, int32_t aStride, const float* b, int32_t bOffset,
                 int32_t bStride, int32_t frames);

// The encoder instance behind an Mp3EncHandle: configuration, derived figures, the granule ring
// and every sub-module's state. Both builds work on this one layout; the instance points at the
// constant table of the build chosen when it was opened.
#pragma once
#include <stdint.h>

#include "analysis_record.h"
#include "block_switch.h"
#include "coding_loop.h"
#include "filterbank.h"
#include "frame_writer.h"
#include "granule_coding.h"
#include "mp3enc.h"
#include "rate_control.h"
#include "stereo_preprocessing.h"

namespace mp3 {

// Samples between the newest input and the first sample the filter bank takes: with the
// polyphase analysis and synthesis (481) and the MDCT overlap (576) it makes the decoded
// output the input delayed by exactly kEncoderDelay samples.
constexpr int32_t kEncoderDelay = 1201;
constexpr int32_t kFilterBankLag = kEncoderDelay - 481 - 576;
// The history holds the psychoacoustic model's look-back, the granule the filter bank takes and
// the samples after it up to the newest (the block-type decision's look-ahead).
constexpr int32_t kHistorySamples = kPsyLookback + kGranuleSamples + kFilterBankLag;
constexpr int32_t kMaxPipelineDepth = 64;

struct EncoderBuild;


struct EncoderInstance {
    const EncoderBuild* build;
    Mp3EncConfig config;

    // Derived at open.
    int32_t sampleRateIndex;
    int32_t inputChannels;
    int32_t channels;             // output channels
    int32_t stereoMode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t granulesPerFrame;
    int32_t headerAndSideInfoBits;
    int32_t maxOutputBytesPerCall;
    int32_t ancillaryCapacityBits;
    int32_t meanGranuleBits;
    int32_t maxFrameBits;
    int32_t pipelineDepth;
    int32_t lag;                  // granules between analysis and coding
    int32_t threads;              // stage overlap: 1 or 2
    int32_t preferOverlap;        // the two-thread overlap paid off at the last probe
    int32_t probeIndex;           // call within the running probe, -1 between probes
    int64_t probePeriod, untilProbe;
    double lastCallStart;
    double probeSeconds[2];       // probe runs on one and on two threads
    double singleThreadRun;
    double watchSeconds;          // overlapped calls since the last check
    int32_t watchCalls;

    // Running state.
    int32_t inputRunning;
    int64_t granulesAnalysed;
    int64_t granulesCoded;
    int32_t frameIndex, framePadding, frameBits;
    int32_t modeExtension;
    int32_t frameMidSide;         // stage A's stereo decision for the frame being analysed
    int32_t frameReservoirBits;   // reservoir at the frame's start
    int32_t frameUsedBits;        // audio bits of the frame's coded granules
    int32_t frameAncillaryShares; // shares of the frame's coded granules
    int32_t frameMarker;          // a marker was requested when the frame's first granule was coded
    int32_t granuleShare[2];

    // Stage A.
    float history[2][kHistorySamples];
    float work[2][kGranuleSamples];   // the time signal being formed
    BlockSwitchState blockSwitch[2];
    PolyphaseState polyphase[2];
    SubbandBuffer subbands[2];
    StereoPreprocessing stereoPre;
    PsyConfig psy;
    PsyChannelState psyState[2];
    GranuleRecord* ring;

    // Stage B.
    ChannelElementState element;
    GranuleChannelCoding coding[2][2];
    FrameSizeControl frameSize;
    FrameWriter writer;
    // Stage B's report of the granule it coded, handed to the stereo pre-processing after both
    // stages of a call have finished (the two stages never share it while they run).
    int32_t reportPending;
    float reportEnergy[2], reportPe[2];

    Mp3EncTuning tuning;
};

// One build's entry points (the first four entries of the library's table).
struct EncoderBuild {
    const char* name;
    int (*open)(const Mp3EncConfig* config, Mp3EncHandle* handle);
    void (*close)(Mp3EncHandle handle);
    int (*flush)(Mp3EncHandle handle, uint8_t* output, int32_t* bytesProduced);
    int(MP3ENC_CALL* encode)(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output,
                  int32_t outputSize, int32_t* bytesProduced, const uint8_t* ancillary,
                  int32_t* ancillaryCount, int32_t* markerRequest);
    // Resets the build's analysis state of a freshly opened instance.
    void (*prepare)(EncoderInstance& e);
};

extern const EncoderBuild kGenericBuild;
extern const EncoderBuild kSse2Build;

// Shared by both builds' open, close and flush.
int openInstance(const Mp3EncConfig* config, Mp3EncHandle* handle, const EncoderBuild& build);
void closeInstance(Mp3EncHandle handle);
int flushInstance(Mp3EncHandle handle, uint8_t* output, int32_t* bytesProduced);
// The checks mp3encEncode makes before any work: 0, or the code to return.
int checkEncodeCall(const EncoderInstance& e, int32_t inputCount, int32_t outputSize, const int32_t* ancillaryCount);

// The processor check: FPU, MMX, SSE and SSE2 (CPUID leaf 1, EDX bits 0, 23, 25, 26).
bool processorHasSse2();
// The build an instance opened now gets: SSE2 when the processor has it, unless the environment
// variable VELMORA_MP3ENC_GENERIC is set to a value other than "0".
const EncoderBuild& chooseBuild();

}  // namespace mp3

// The handle's record is the instance.
struct Mp3EncInstance : mp3::EncoderInstance {};

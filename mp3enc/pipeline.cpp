#include "pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ancillary.h"
#include "quantizer.h"
#include "sfb_tables.h"

#if defined(VELMORA_MP3_TWO_STAGES) && defined(_OPENMP)
#include <omp.h>
#endif

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// Inputs far outside the 16-bit scale or not numbers at all would only feed the quantiser
// nonsense; they are limited to a generous multiple of full scale, and NaN becomes silence.
constexpr float kInputLimit = 4.0f * 32768.0f;

float sanitise(float v) {
    if (!(v == v)) return 0.0f;
    return std::clamp(v, -kInputLimit, kInputLimit);
}

GranuleRecord& slotOf(EncoderInstance& e, int64_t granule) { return e.ring[granule % e.pipelineDepth]; }

}  // namespace

void prepareInstance(EncoderInstance& e) {
    for (int ch = 0; ch < 2; ++ch) {
        polyanaReset(e.polyphase[ch]);
        blockSwitchReset(e.blockSwitch[ch]);
        std::memset(&e.subbands[ch], 0, sizeof e.subbands[ch]);
        std::memset(e.history[ch], 0, sizeof e.history[ch]);
    }
    const int32_t audioRate = e.config.bitRate - e.config.ancillaryBitRate;
    analysisConfigure(e.psy, e.config.sampleRate, e.config.bandwidth, audioRate, e.config.rateLimitMode);
    for (int ch = 0; ch < 2; ++ch) analysisReset(e.psy, e.psyState[ch]);
    const float averagePe = 5760.0f * e.config.bandwidth / (e.config.sampleRate * 0.5f);
    channelElementOpen(e.element, averagePe, audioRate / std::max(e.channels, 1),
                       float(e.meanGranuleBits) / float(std::max(e.channels, 1) * kGranuleSamples));
    stereoPreprocessingOpen(e.stereoPre, e.channels, audioRate, e.config.sampleRate, e.config.stereoPreprocessingOption);
#if defined(VELMORA_MP3_TWO_STAGES) && defined(_OPENMP)
    e.threads = omp_get_num_procs() < 2 ? 1 : 2;
    e.probeIndex = 0;
    e.probePeriod = 2048;
#endif
}

void stageAnalyseStart(EncoderInstance& e, const float* input, int32_t inputCount) {
    slotOf(e, e.granulesAnalysed).inputValues = inputCount;

    // Time signal: one channel copied, two channels into one averaged, pairs split; zero padded.
    const int frames = inputCount / e.inputChannels;
    for (int ch = 0; ch < e.channels; ++ch) std::fill(e.work[ch], e.work[ch] + kGranuleSamples, 0.0f);
    if (e.inputChannels == 1) {
        for (int n = 0; n < frames; ++n) e.work[0][n] = sanitise(input[n]);
    } else if (e.channels == 1) {
        for (int n = 0; n < frames; ++n) e.work[0][n] = (sanitise(input[2 * n]) + sanitise(input[2 * n + 1])) * 0.5f;
    } else {
        for (int n = 0; n < frames; ++n) {
            e.work[0][n] = sanitise(input[2 * n]);
            e.work[1][n] = sanitise(input[2 * n + 1]);
        }
    }

    if (e.channels == 2) stereoPreprocessingProcess(e.stereoPre, e.work[0], e.work[1], kGranuleSamples);
    for (int ch = 0; ch < e.channels; ++ch) {
        float* h = e.history[ch];
        std::memmove(h, h + kGranuleSamples, (kHistorySamples - kGranuleSamples) * sizeof(float));
        std::memcpy(h + kHistorySamples - kGranuleSamples, e.work[ch], kGranuleSamples * sizeof(float));
        // The newest granule is the look-ahead of the block-type decision.
        blockSwitchDecide(e.blockSwitch[ch], h + kHistorySamples - kGranuleSamples, 1);
    }
    blockSwitchAgree(e.blockSwitch, e.channels, e.stereoMode != 2);
}

void stageAnalyseChannel(EncoderInstance& e, int ch) {
    ChannelAnalysis& a = slotOf(e, e.granulesAnalysed).channel[ch];
    const int type = e.blockSwitch[ch].blockType;
    polyanaProcess(e.polyphase[ch], e.history[ch] + kPsyLookback, 1, e.subbands[ch]);
    a.blockType = type;
    if (type == kBlockShort) {
        mdctShort(e.subbands[ch], a.spectrum);
    } else {
        mdctLong(e.subbands[ch], a.spectrum, type);
        aliasReduce(a.spectrum);
    }
    analyseChannel(e.psy, e.psyState[ch], e.history[ch], a);
}

void stageAnalyseFinish(EncoderInstance& e, const uint8_t* ancillary, int32_t* ancillaryCount) {
    const int64_t granule = e.granulesAnalysed;
    GranuleRecord& slot = slotOf(e, granule);
    const int frameGranule = int(granule % e.granulesPerFrame);
    slot.midSide = 0;
    if (e.channels == 2 && e.stereoMode == 1) analyseMidSide(e.psy, slot, frameGranule == 0, e.frameMidSide);

    // The frame carries the ancillary bytes handed in with its last granule. The caller's count
    // drops only by the bytes the frame will really carry, so bytes beyond the capacity stay
    // counted and the caller can tell they were not placed.
    slot.ancillaryCount = 0;
    slot.ancillaryTaken = 0;
    if (ancillary && ancillaryCount && *ancillaryCount > 0) {
        const int32_t capacityBytes = e.ancillaryCapacityBits / 8;
        const int32_t carried = e.config.ancillaryMode == 1 ? std::max(capacityBytes - kFramingOverheadBytes, 0) : capacityBytes;
        const int32_t count = *ancillaryCount;
        slot.ancillaryCount = count;
        std::memcpy(slot.ancillary, ancillary, size_t(std::min({count, capacityBytes, int32_t(sizeof slot.ancillary)})));
        if (frameGranule == e.granulesPerFrame - 1) {
            slot.ancillaryTaken = std::min(count, carried);
            *ancillaryCount = count - slot.ancillaryTaken;
        }
    }
    slot.filled = 1;
    ++e.granulesAnalysed;
}

int stageCode(EncoderInstance& e, uint8_t* output, int32_t outputSize, int32_t* bytesProduced, int32_t* markerRequest) {
    const int64_t granule = e.granulesCoded;
    GranuleRecord& slot = slotOf(e, granule);
    const int g = int(granule % e.granulesPerFrame);

    if (g == 0) {
        e.frameSize.choose(&e.frameIndex, &e.framePadding);
        e.frameBits = e.frameSize.bitsOf(e.frameIndex) + 8 * e.framePadding;
        e.modeExtension = 0;
        e.frameUsedBits = 0;
        e.frameAncillaryShares = 0;
        e.frameReservoirBits = e.writer.reservoirBits();
        // A marker is decided once per frame: a request that arrives after the frame's first
        // granule waits for the next frame, so every granule reserves its share of the 80 bits.
        e.frameMarker = markerRequest && *markerRequest > 0;
    }
    if (e.channels == 2 && g == 0) e.modeExtension = slot.midSide ? 2 : 0;

    const int32_t share = ancillaryShare(e.ancillaryCapacityBits, e.config.ancillaryMode, slot.ancillaryCount,
                                         e.frameMarker ? 1 : 0, e.granulesPerFrame);
    e.granuleShare[g] = share;

    // The granule may spend the frame's bits still free, less what the later granules of the
    // frame need on average: the frame never asks for more than its slot and the reservoir hold.
    const int32_t frameMain = e.frameBits - e.headerAndSideInfoBits;
    const int32_t perGranule = frameMain / e.granulesPerFrame;
    const int32_t later = e.granulesPerFrame - 1 - g;
    const int32_t most = e.frameReservoirBits + frameMain - e.frameUsedBits - e.frameAncillaryShares - share - later * perGranule;
    GranuleBudget budget;
    budget.averageBits = std::max(perGranule - share, 0);
    budget.reservoirLevel = std::max(most - budget.averageBits, 0);
    budget.reservoirSize = FrameWriter::maxReservoirBits(e.frameBits);
    budget.ancillaryBits = share;
    if (most < budget.averageBits) budget.averageBits = std::max(most, 0);

    if (e.channels == 2) {
        for (int ch = 0; ch < 2; ++ch) {
            const ChannelAnalysis& a = slot.channel[ch];
            float energy = 0.0f;
            for (int i = 0; i < a.bandCount; ++i) energy += a.energy[i];
            e.reportEnergy[ch] = energy;
            e.reportPe[ch] = a.peTotal;
        }
        e.reportPending = 1;
    }
    const GranuleCodingResult coded = mp3::VELMORA_MP3_BUILD::codeGranule(
        e.element, slot, e.channels, budget, e.sampleRateIndex, e.config.huffmanSearch, e.coding[g]);
    for (int ch = 0; ch < e.channels; ++ch) e.frameUsedBits += coded.bits[ch];
    e.frameAncillaryShares += share;
    slot.filled = 0;
    ++e.granulesCoded;

    if (g != e.granulesPerFrame - 1) return MP3ENC_OK;
    const int32_t frameAncillaryBits = e.frameAncillaryShares & ~7;
    int32_t accounts[2] = {0, 0};
    int32_t count = slot.ancillaryCount;
    const int32_t written = e.writer.writeFrame(e.coding, e.frameIndex, e.framePadding, e.modeExtension, slot.ancillary,
                                                &count, frameAncillaryBits, e.frameMarker ? markerRequest : nullptr,
                                                output, outputSize, bytesProduced, accounts);
    if (written < 0) return MP3ENC_ERR_OVERFLOW;
    // The caller's count was lowered when the bytes were taken in; a frame that could not carry
    // them all must not pass silently.
    if (slot.ancillaryCount - count < slot.ancillaryTaken) return MP3ENC_ERR_OVERFLOW;
    return MP3ENC_OK;
}

int MP3ENC_CALL encodeGranule(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output, int32_t outputSize,
                  int32_t* bytesProduced, const uint8_t* ancillary, int32_t* ancillaryCount, int32_t* markerRequest) {
    if (!handle || !bytesProduced) return MP3ENC_ERR_CONFIG;
    EncoderInstance& e = *handle;
    *bytesProduced = 0;
    const int check = checkEncodeCall(e, inputCount, outputSize, ancillaryCount);
    if (check != MP3ENC_OK) return check;
    if (!output) return MP3ENC_ERR_OUTPUT_SMALL;
    if (inputCount > 0 && !input) return MP3ENC_ERR_CONFIG;

    if (inputCount == 0) e.inputRunning = 0;
    e.writer.clearFrameList();

    const bool analyse = e.inputRunning != 0;
    // Code a granule once the pipeline holds `lag` of them, and every remaining one when the
    // input has ended.
    const int64_t waiting = e.granulesAnalysed - e.granulesCoded;
    const bool code = waiting > 0 && (waiting >= e.lag || !analyse);
    int status = MP3ENC_OK;

#if defined(VELMORA_MP3_TWO_STAGES) && defined(_OPENMP)
    // Whether the second thread pays depends on what else the machine runs: a helper that has to
    // wait for a processor at every granule, or spins beside a busy caller, costs more than it
    // saves. A probe runs kProbeCalls calls on one thread and then kProbeCalls on two, each timed
    // from one call's start to the next so that the caller's own work counts (the first kSettle
    // of each run are left out while the helper falls asleep or wakes up). The overlap then serves
    // only when it was clearly faster, and stops as soon as a run of calls with it takes longer
    // than the single-thread run did. A probe ends early when one overlapped call alone takes
    // longer than the whole single-thread run, and each failed probe doubles the wait for the
    // next one.
    constexpr int32_t kProbeCalls = 16, kSettle = 4;
    constexpr int64_t kFirstPeriod = 2048, kLongestPeriod = 65536;
    const double now = omp_get_wtime();
    const double interval = now - e.lastCallStart;
    e.lastCallStart = now;
    if (e.threads > 1) {
        if (e.probeIndex >= 0) {
            const int32_t previous = e.probeIndex - 1;  // the call whose interval ends now
            if (previous >= kSettle && previous < kProbeCalls) e.probeSeconds[0] += interval;
            if (previous >= kProbeCalls + kSettle) e.probeSeconds[1] += interval;
            const bool hopeless = previous >= kProbeCalls && interval > e.probeSeconds[0];
            if (hopeless || e.probeIndex == 2 * kProbeCalls) {
                e.preferOverlap = !hopeless && e.probeSeconds[1] < 0.8 * e.probeSeconds[0];
                e.probePeriod = e.preferOverlap ? kFirstPeriod : std::min(2 * e.probePeriod, kLongestPeriod);
                e.untilProbe = e.probePeriod;
                e.singleThreadRun = e.probeSeconds[0];
                e.probeSeconds[0] = e.probeSeconds[1] = 0.0;
                e.watchSeconds = 0.0;
                e.watchCalls = 0;
                e.probeIndex = -1;
            }
        } else {
            if (e.preferOverlap) {
                e.watchSeconds += interval;
                if (++e.watchCalls == kProbeCalls - kSettle) {
                    if (e.watchSeconds > e.singleThreadRun) {
                        e.preferOverlap = 0;
                        e.probePeriod = std::min(2 * e.probePeriod, kLongestPeriod);
                        e.untilProbe = e.probePeriod;
                    }
                    e.watchSeconds = 0.0;
                    e.watchCalls = 0;
                }
            }
            if (--e.untilProbe <= 0) e.probeIndex = 0;
        }
    }
    const bool probing = e.probeIndex >= 0;
    const bool overlap = e.threads > 1 && analyse && code && (probing ? e.probeIndex >= kProbeCalls : e.preferOverlap != 0);
    if (probing) ++e.probeIndex;
    // The stages touch disjoint slots: stage A the analysis slot, the analysis counter and the
    // caller's ancillary count; stage B the coding slot, the frame state, the writer and the
    // marker request. Stage A's cheap parts (forming the signal, block switching, the stereo
    // decision, the ancillary bytes) run outside the region; its costly part, filter bank and
    // model, runs per channel: channel 0 in one section, channel 1 after stage B in the other.
    // Analysis takes about three times what coding takes, so this split is what lets the second
    // thread carry its share (overlapping whole stages saved at most the coding time).
    if (analyse) stageAnalyseStart(e, input, inputCount);
#pragma omp parallel sections num_threads(e.threads) if (overlap)
    {
#pragma omp section
        {
            if (analyse) stageAnalyseChannel(e, 0);
        }
#pragma omp section
        {
            if (code) status = stageCode(e, output, outputSize, bytesProduced, markerRequest);
            if (analyse && e.channels == 2) stageAnalyseChannel(e, 1);
        }
    }
    if (analyse) stageAnalyseFinish(e, ancillary, ancillaryCount);
#else
    if (analyse) {
        stageAnalyseStart(e, input, inputCount);
        for (int ch = 0; ch < e.channels; ++ch) stageAnalyseChannel(e, ch);
        stageAnalyseFinish(e, ancillary, ancillaryCount);
    }
    if (code) status = stageCode(e, output, outputSize, bytesProduced, markerRequest);
#endif
    if (e.reportPending) {
        stereoPreprocessingReport(e.stereoPre, e.reportEnergy[0], e.reportEnergy[1], e.reportPe[0], e.reportPe[1]);
        e.reportPending = 0;
    }
    if (status != MP3ENC_OK) return status;

    if (!e.inputRunning && e.granulesCoded == e.granulesAnalysed && *bytesProduced == 0) {
        e.writer.flush(output, outputSize, bytesProduced);
        if (*bytesProduced == 0) return MP3ENC_END_OF_STREAM;
    }
    return *bytesProduced > outputSize ? MP3ENC_ERR_OVERFLOW : MP3ENC_OK;
}

}  // namespace mp3::VELMORA_MP3_BUILD

namespace mp3 {
#if defined(VELMORA_MP3_TWO_STAGES)
extern "C" int MP3ENC_CALL mp3encEncode_P4(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output,
                                           int32_t outputSize, int32_t* bytesProduced, const uint8_t* ancillary,
                                           int32_t* ancillaryCount, int32_t* markerRequest) {
    return sse2::encodeGranule(handle, input, inputCount, output, outputSize, bytesProduced, ancillary, ancillaryCount,
                               markerRequest);
}

namespace {
int openSse2(const Mp3EncConfig* config, Mp3EncHandle* handle) { return openInstance(config, handle, kSse2Build); }
}  // namespace
const EncoderBuild kSse2Build = {"sse2", openSse2, closeInstance, flushInstance, mp3encEncode_P4, sse2::prepareInstance};
#else
namespace {
int openGeneric(const Mp3EncConfig* config, Mp3EncHandle* handle) { return openInstance(config, handle, kGenericBuild); }
}  // namespace
const EncoderBuild kGenericBuild = {"generic", openGeneric, closeInstance, flushInstance, generic::encodeGranule,
                                    generic::prepareInstance};
#endif
}  // namespace mp3

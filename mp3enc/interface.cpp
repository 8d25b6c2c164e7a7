// The library's entry points: configuration checks in their fixed order, the figures derived at
// open, and the routing of every call to the build chosen for the instance.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "encoder_instance.h"
#include "frame_writer.h"
#include "rate_control.h"

namespace mp3 {
namespace {

constexpr int32_t kConstantBitRate = 192000;
constexpr int32_t kRefusedRateLimit = 320000;

// Returns false at the first failed check; a record passes only if every check below holds.
bool validConfig(const Mp3EncConfig& c) {
    if (c.inputChannels < 1 || c.inputChannels > 2) return false;
    // Output may reduce stereo to mono but never add a channel: 2 in and 1 out passes, 1 in and 2
    // out fails.
    if (c.outputChannels < 1 || c.outputChannels > 2 || c.outputChannels > c.inputChannels) return false;
    if (c.vbr && (c.vbrQuality < 0 || c.vbrQuality > 100)) return false;
    // Rate-limit mode refuses exactly 320000; any other limit value passes this check.
    if (c.rateLimitMode && c.rateLimit == kRefusedRateLimit) return false;
    // Together with the vbr check below, every accepted record is constant-rate at exactly
    // kConstantBitRate.
    if (!c.vbr && c.bitRate != kConstantBitRate) return false;
    if (c.dualChannel && c.jointStereo) return false;
    // A nonzero rateLimit is accepted only together with rateLimitMode.
    if (c.rateLimit != 0 && !c.rateLimitMode) return false;
    if (c.sampleRate != 44100 && c.sampleRate != 48000) return false;
    // Beyond the fixed checks: values the encoder could only misuse.
    if (c.reserved != 0) return false;
    if (c.vbr) return false;  // the variable-rate coding paths are not built
    // The negated comparison also rejects NaN, which compares false with everything; isfinite then
    // rejects positive infinity.
    if (!(c.bandwidth >= 0.0f) || !std::isfinite(c.bandwidth)) return false;
    // The ancillary share must stay under half the total rate: at 192000 bit/s it may be at most
    // 95999.
    if (c.ancillaryBitRate < 0 || c.ancillaryBitRate >= c.bitRate / 2) return false;
    if (c.ancillaryMode != 0 && c.ancillaryMode != 1) return false;
    if (c.paddingMode < 0 || c.paddingMode > 3) return false;
    // Depth 0 later takes the default of 3 and depth 1 is refused, so the granule ring always has
    // at least two slots.
    if (c.pipelineDepth < 0 || c.pipelineDepth == 1 || c.pipelineDepth > kMaxPipelineDepth) return false;
    return true;
}

// An explicit bandwidth wins, capped at half the sample rate; otherwise it is estimated from the
// audio rate left after the ancillary share, with separate formulas for mono, for stereo at 32000
// bit/s and above, and for lower stereo rates.
float deriveBandwidth(const EncoderInstance& e) {
    const Mp3EncConfig& c = e.config;
    const double half = c.sampleRate * 0.5;
    if (c.bandwidth > 0.0f) return float(std::min<double>(c.bandwidth, half));
    const int32_t rate = c.bitRate ? c.bitRate : c.rateLimit;
    const int32_t audioRate = rate - c.ancillaryBitRate;
    double bandwidth;
    if (!c.bitRate && !c.rateLimit) {
        bandwidth = c.sampleRate * (c.vbrQuality >= 71 ? 0.38 : 0.32);
    } else if (e.channels == 1) {
        // Example: mono at 192000 bit/s with no ancillary share gives 192000*0.182+1810 = 36754
        // Hz, which the final clamp cuts to 22050 at 44100 Hz.
        bandwidth = audioRate * 0.182 + 1810.0;
    } else if (audioRate >= 32000) {
        // Audio bits of one frame, truncated: 192000*576*2/44100 = 5015 at 44100 Hz with two
        // granules.
        const int32_t frameBits = int32_t(int64_t(audioRate) * 576 * e.granulesPerFrame / c.sampleRate);
        double factor = c.rateLimitMode ? 1.75 : 1.85;
        if (c.sampleRate < 32000) factor = 1.39;
        // The main-data bits of one granule and channel, divided by factor bits per line, give a
        // count of spectral lines; multiplying by the Hz each of the 576 lines spans turns that
        // count into a bandwidth.
        bandwidth = (half / 576.0) * (frameBits - e.headerAndSideInfoBits) / (2.0 * e.granulesPerFrame * factor);
        if (c.rateLimitMode) bandwidth = std::min(bandwidth, 20000.0);
    } else {
        bandwidth = audioRate * 0.1125 + 1600.0;
    }
    return float(std::clamp(bandwidth, 0.0, half));
}

// Frame-size figures at constant rate: the largest output one call can produce and the budget
// quantisation works with.
void deriveFrameFigures(EncoderInstance& e) {
    const Mp3EncConfig& c = e.config;
    // The same bits-per-frame figure as in deriveBandwidth, here at the full rate with the
    // ancillary share included.
    const int32_t targetBits = int32_t(int64_t(c.bitRate) * 576 * e.granulesPerFrame / c.sampleRate);
    int target = 1;
    while (target < kTopBitRateIndex && frameBitsOf(target, c.sampleRate) + 8 < targetBits) ++target;
    // When the chosen index overshoots the target, the index below it gives the lower bound, never
    // below index 1.
    const int lower = frameBitsOf(target, c.sampleRate) > targetBits ? std::max(target - 1, 1) : target;
    const int32_t lowerBits = frameBitsOf(lower, c.sampleRate);
    // The reservoir bound is (granulesPerFrame*512 - 2)*4 bits: 4088 for two granules.
    int32_t reservoirBits = (e.granulesPerFrame * 512 - 2) * 4;
    // When frame plus reservoir would pass kMaxFrameBits, the reservoir shrinks to what remains,
    // rounded down to whole bytes, or to 0 when nothing remains.
    if (lowerBits + reservoirBits > kMaxFrameBits) reservoirBits = std::max(0, (kMaxFrameBits - lowerBits) / 8) * 8;
    const int32_t mainBits = lowerBits - e.headerAndSideInfoBits;
    // Ceiling of (reservoir + main) over main, minus one: how many further frames the reservoir's
    // contents can spread over.
    const int32_t extraFrames = (reservoirBits + mainBits - 1) / mainBits - 1;
    // One lower-rate frame plus a byte for each such frame, two target-rate frames and two spare
    // bytes; checkEncodeCall refuses any output buffer smaller than this.
    e.maxOutputBytesPerCall = (lowerBits / 8 + 1) * std::max(extraFrames, 0) + 2 * (frameBitsOf(target, c.sampleRate) / 8) + 2;
    e.maxFrameBits = lowerBits + reservoirBits - e.headerAndSideInfoBits;
    // The mean budget is the bits of one frame less header and side information, never more than
    // maxFrameBits, divided evenly over the granules.
    e.meanGranuleBits =
        std::min(e.maxFrameBits, int32_t(int64_t(c.bitRate) * 576 / c.sampleRate) * e.granulesPerFrame - e.headerAndSideInfoBits) /
        e.granulesPerFrame;
}

}  // namespace

int openInstance(const Mp3EncConfig* config, Mp3EncHandle* handle, const EncoderBuild& build) {
    // Clearing the handle first leaves nullptr in it on every failure path.
    if (handle) *handle = nullptr;
    if (!config || !handle) return MP3ENC_ERR_CONFIG;
    if (!validConfig(*config)) return MP3ENC_ERR_CONFIG;

    // The nothrow form turns an allocation failure into MP3ENC_ERR_CONFIG instead of an exception
    // crossing the C interface.
    Mp3EncInstance* instance = new (std::nothrow) Mp3EncInstance();
    if (!instance) return MP3ENC_ERR_CONFIG;
    EncoderInstance& e = *instance;
    e.build = &build;
    e.config = *config;
    if (e.config.vbr) e.config.bitRate = 0;
    // Only 44100 and 48000 Hz pass validConfig, so this is always 2 for an opened instance.
    e.granulesPerFrame = e.config.sampleRate >= 32000 ? 2 : 1;
    e.tuning.gain = 1.0f;
    e.tuning.qualityFlag = e.config.rateLimit == 0 && e.config.vbrQuality != 0 && e.config.rateLimitMode == 0;
    e.inputChannels = e.config.inputChannels;
    e.channels = e.config.outputChannels;
    e.sampleRateIndex = sampleRateIndexOf(e.config.sampleRate);

    int status = e.frameSize.open(e.config.bitRate, e.config.sampleRate, e.config.paddingMode);
    // Each failure after the allocation deletes the instance before returning, so nothing leaks
    // and the handle stays null.
    if (status != 0) {
        delete instance;
        return status;
    }
    // Mono output takes 3, dual channel 2, independent stereo 0; every other stereo configuration,
    // including one with neither stereo flag set, takes 1.
    if (e.channels == 1) {
        e.stereoMode = 3;
    } else if (!e.config.jointStereo && e.config.independentStereo) {
        e.stereoMode = e.config.dualChannel ? 2 : 0;
    } else {
        e.stereoMode = 1;
    }
    status = e.writer.open(e.stereoMode, e.config.bitRate, e.config.sampleRate, e.config.crcProtection,
                           e.config.privateBit, e.config.copyrightBit, e.config.originalBit, e.config.ancillaryMode);
    if (status != 0) {
        delete instance;
        return status;
    }
    // The bandwidth and frame figures both need this size, so they are derived only after the
    // writer has opened.
    e.headerAndSideInfoBits = e.writer.headerAndSideInfoBits();
    e.config.bandwidth = deriveBandwidth(e);

    e.pipelineDepth = e.config.pipelineDepth ? e.config.pipelineDepth : 3;
    // Half the depth, at least 1: depth 3 gives 1, depth 4 gives 2.
    e.lag = std::max(e.pipelineDepth / 2, 1);
    // The trailing () value-initialises every record of the ring.
    e.ring = new (std::nothrow) GranuleRecord[size_t(e.pipelineDepth)]();
    if (!e.ring) {
        delete instance;
        return MP3ENC_ERR_CONFIG;
    }
    deriveFrameFigures(e);
    // Ancillary bits per frame at the reserved rate, rounded down to whole bytes by the mask: 8000
    // bit/s at 44100 Hz gives 208; with no reserved rate a default of 64 is used, and framed mode
    // adds 24.
    int32_t capacity = int32_t(int64_t(e.config.ancillaryBitRate) * 576 * e.granulesPerFrame / e.config.sampleRate) & ~7;
    if (e.config.ancillaryBitRate == 0) capacity = 64;
    if (e.config.ancillaryMode == 1) capacity += 24;
    // A granule slot keeps at most 256 ancillary bytes; a framed block at most 255 (its length byte).
    e.ancillaryCapacityBits = std::min(capacity, 8 * (e.config.ancillaryMode == 1 ? 255 : int32_t(sizeof e.ring[0].ancillary)));

    e.threads = 1;
    // prepare receives the instance only after every derived figure above is in place.
    build.prepare(e);
    e.inputRunning = 1;
    *handle = instance;
    return MP3ENC_OK;
}

void closeInstance(Mp3EncHandle handle) {
    if (!handle) return;
    // The ring came from new[], so it is released with delete[] before the instance itself.
    delete[] handle->ring;
    delete handle;
}

int flushInstance(Mp3EncHandle handle, uint8_t* output, int32_t* bytesProduced) {
    if (bytesProduced) *bytesProduced = 0;
    if (!handle || !output || !bytesProduced) return MP3ENC_ERR_CONFIG;
    handle->writer.clearFrameList();
    handle->writer.flush(output, handle->maxOutputBytesPerCall, bytesProduced);
    return MP3ENC_OK;
}

int checkEncodeCall(const EncoderInstance& e, int32_t inputCount, int32_t outputSize, const int32_t* ancillaryCount) {
    // inputCount counts samples across all input channels: at most one granule per channel and a
    // whole multiple of the channel count, so stereo input must be even.
    if (inputCount < 0 || inputCount > e.inputChannels * kGranuleSamples || inputCount % e.inputChannels != 0)
        return MP3ENC_ERR_CONFIG;
    // The output size is checked against the per-call bound whatever the input count, even for
    // empty input.
    if (outputSize < e.maxOutputBytesPerCall) return MP3ENC_ERR_OUTPUT_SMALL;
    if (ancillaryCount && *ancillaryCount < 0) return MP3ENC_ERR_ANCILLARY;
    return MP3ENC_OK;
}

}  // namespace mp3

extern "C" {

int MP3ENC_CALL mp3encInit(int32_t expectedVersion, int32_t* libraryVersion) {
    (void)mp3::processorHasSse2();
    if (libraryVersion) *libraryVersion = MP3ENC_API_VERSION;
    return expectedVersion == MP3ENC_API_VERSION ? MP3ENC_OK : MP3ENC_ERR_VERSION;
}

void MP3ENC_CALL mp3encSetDefaults(Mp3EncConfig* config) {
    if (config) std::memset(config, 0, sizeof *config);
}

int MP3ENC_CALL mp3encOpen(const Mp3EncConfig* config, Mp3EncHandle* handle) {
    // The chosen build opens the instance, and the build pointer stored there then routes encode,
    // flush and close.
    return mp3::chooseBuild().open(config, handle);
}

int MP3ENC_CALL mp3encEncode(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output,
                             int32_t outputSize, int32_t* bytesProduced, const uint8_t* ancillary,
                             int32_t* ancillaryCount, int32_t* markerRequest) {
    if (!handle) {
        if (bytesProduced) *bytesProduced = 0;
        return MP3ENC_ERR_CONFIG;
    }
    return handle->build->encode(handle, input, inputCount, output, outputSize, bytesProduced, ancillary,
                                 ancillaryCount, markerRequest);
}

int MP3ENC_CALL mp3encGetInfo(Mp3EncHandle handle, Mp3EncInfo* info) {
    // A null handle or info record still returns MP3ENC_OK and leaves the record untouched.
    if (!handle || !info) return MP3ENC_OK;
    const mp3::EncoderInstance& e = *handle;
    info->bandwidth = e.config.bandwidth;
    info->encoderDelay = mp3::kEncoderDelay;
    info->maxOutputBytesPerCall = e.maxOutputBytesPerCall;
    info->framePeriodA = 1;
    info->framePeriodB = 1;
    info->granulesPerFrame = e.granulesPerFrame;
    info->ancillaryCapacityBits = e.ancillaryCapacityBits;
    return MP3ENC_OK;
}

int MP3ENC_CALL mp3encFlushOutput(Mp3EncHandle handle, uint8_t* output, int32_t* bytesProduced) {
    if (!handle) {
        if (bytesProduced) *bytesProduced = 0;
        return MP3ENC_ERR_CONFIG;
    }
    return handle->build->flush(handle, output, bytesProduced);
}

int32_t MP3ENC_CALL mp3encGetMarkerOffset(Mp3EncHandle handle) { return handle ? handle->writer.markerOffset() : 0; }

int32_t MP3ENC_CALL mp3encGetGranuleCount(Mp3EncHandle handle) {
    // The 64-bit granule count saturates at INT32_MAX instead of wrapping in the 32-bit return.
    return handle ? int32_t(std::min<int64_t>(handle->granulesCoded, INT32_MAX)) : 0;
}

void MP3ENC_CALL mp3encClose(Mp3EncHandle handle) {
    if (handle) handle->build->close(handle);
}

const int32_t* MP3ENC_CALL mp3encGetFrameList(Mp3EncHandle handle) { return handle ? handle->writer.frameList() : nullptr; }

Mp3EncTuning* MP3ENC_CALL mp3encGetTuning(Mp3EncHandle handle) { return handle ? &handle->tuning : nullptr; }

}  // extern "C"

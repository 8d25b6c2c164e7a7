/*
 * Turns interleaved float PCM of one, two or six channels into MP3 bytes. The data passes through
 * a rate converter, then a spatial analyser for six channels, then an MP3 encoder that is reached
 * only through an Mp3EncApi table. surencOpenWithEncoder picks the output rate and converter from
 * the rate table and fills the MP3 configuration; surencStart opens the MP3 encoder and records
 * the stream info; surencEncode gathers input into the converter's block and codes each full block
 * through codeBlock. The handle's self pointer lets every entry point refuse a destroyed or
 * half-built record. Flushing is a state kept in flushCounter: a zero-padded last block, then
 * silent blocks covering the total delay, then draining the MP3 encoder.
 */
#include "surround_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "error_handler.h"
#include "rate_table.h"
#include "resample.h"
#include "spatial_analyzer.h"
#include "spatial_packet.h"

// Default binding, with the library's entry points in the order of Mp3EncApi's fields; surencOpen
// passes this table to surencOpenWithEncoder.
const Mp3EncApi kMp3EncLibrary = {mp3encInit, mp3encSetDefaults, mp3encOpen, mp3encEncode, mp3encGetInfo, mp3encClose};

namespace {

// Samples per channel in one MP3 granule; a frame holds mp3Info.granulesPerFrame of them.
constexpr int32_t kGranule = 576;
// Share of the bit rate that carries one side-information packet of up to 89 bytes per
// 1152-sample frame: 89 * 8 / 1152.
constexpr double kAncillaryRateFactor = 0.6180556;
constexpr int32_t kAncillaryBufferBytes = 512;

}  // namespace

struct SurroundEncoder {
    // Equals the record's own address only between a successful open and destroy; valid() compares
    // the two to refuse stale or unfinished handles.
    const SurroundEncoder* self;
    // Every MP3 encoder call goes through this table, so a test double can stand in for the
    // library.
    const Mp3EncApi* api;
    Mp3EncHandle mp3;
    Mp3EncInfo mp3Info;
    Mp3EncConfig config;
    // Filled by surencStart; word 2, the total delay, also sets the length of the flush.
    int32_t streamInfo[6];
    SurroundEncoderSetup setup;

    int32_t inputRate;
    int32_t channels;     // input channels: 1, 2 or 6
    int32_t mp3Channels;  // 1 or 2
    bool started;

    SpatialAnalyzer* analyzer;
    ConverterRequest converter;
    Resampler* resampler;
    float* block;             // the converter's input buffer, filled here
    int32_t blockCapacity;    // interleaved samples the current block needs
    // Interleaved samples already copied into block; the block is coded once fill reaches
    // blockCapacity.
    int32_t fill;
    int64_t flushCounter;     // 0 not flushing, > 0 silent samples still to feed, -1 drain

    uint8_t ancillary[kAncillaryBufferBytes];  // the frame's packet
    // The analyser's stereo down-mix for one frame: two channels of up to 1152 samples.
    float downmix[2 * 1152];
    uint8_t payload[1024];
};

namespace {

// Refuses null and any record whose self pointer was never set or was cleared by destroy.
bool valid(const SurroundEncoder* h) { return h && h->self == h; }

// Works on a partly built record, because open zero-initialises it and each member is checked
// before release. Clearing self before delete makes valid() fail for this record.
void destroy(SurroundEncoder* h) {
    if (h->analyzer) bccencFree(h->analyzer);
    h->analyzer = nullptr;
    if (h->mp3) h->api->close(h->mp3);
    h->mp3 = nullptr;
    h->converter = ConverterRequest{};
    if (h->resampler) resampleClose(h->resampler);
    h->resampler = nullptr;
    h->self = nullptr;
    delete h;
}

// Asks the resampler for the buffer and length of the next input block; both may change between
// blocks, so this runs once at open and again after each coded block. The output count is not
// used.
void refreshBlock(SurroundEncoder* h) {
    int32_t outputSamples = 0;
    resampleBuffers(h->resampler, &h->block, &h->blockCapacity, &outputSamples);
}

// Codes the block held in the converter's buffer: resampling, spatial analysis for six
// channels, then one MP3 encoder call per granule with the frame's packet.
uint32_t codeBlock(SurroundEncoder* h, uint8_t* output, int32_t outputCapacity, int32_t* outputBytes) {
    float* frame = nullptr;
    int32_t frameCount = 0;
    ErrorRecord* error = nullptr;
    // Converts the whole block; the error record is freed on both paths.
    if (resampleProcess(h->resampler, h->block, h->blockCapacity, &frame, &frameCount, &error) != 0) {
        errorFree(error);
        return SURENC_ERR_FRAME;
    }
    errorFree(error);
    const int32_t granules = h->mp3Info.granulesPerFrame;
    const int32_t framesPerChannel = kGranule * granules;
    // The converter must yield exactly one MP3 frame for all channels, e.g. 2 granules × 576 × 6
    // channels = 6912 floats; any other count fails the frame.
    if (frameCount != framesPerChannel * h->channels) return SURENC_ERR_FRAME;

    const float* mp3Input = frame;
    int32_t packetBytes = 0;
    // Six-channel path: the MP3 encoder gets the analyser's stereo down-mix instead of the
    // converted frame, plus the side-information packet.
    if (h->analyzer) {
        int32_t payloadBytes = 0, downmixCount = 0;
        if (!bccencProcessFrame(h->analyzer, frame, frameCount, h->payload, &payloadBytes, h->downmix, &downmixCount))
            return SURENC_ERR_FRAME;
        // The down-mix must fill the frame for two channels, e.g. 2 × 1152 = 2304 floats.
        if (downmixCount != 2 * framesPerChannel) return SURENC_ERR_FRAME;
        if (!wrapPacket(h->payload, payloadBytes, h->ancillary, &packetBytes)) return SURENC_ERR_FRAME;
        // A packet that cannot travel whole in this frame's ancillary reserve fails the frame.
        if (packetBytes > h->mp3Info.ancillaryCapacityBits / 8) return SURENC_ERR_FRAME;
        mp3Input = h->downmix;
    }

    int32_t unplaced = 0;
    // One encoder call per granule. Input advances by kGranule × mp3Channels floats, and output is
    // appended after *outputBytes, so the count builds up over blocks within one surencEncode
    // call.
    for (int32_t g = 0; g < granules; ++g) {
        int32_t produced = 0;
        unplaced = packetBytes;  // the same bytes and count go with every granule of the frame
        int rc = h->api->encode(h->mp3, mp3Input + g * kGranule * h->mp3Channels, kGranule * h->mp3Channels,
                                output + *outputBytes, outputCapacity - *outputBytes, &produced,
                                h->analyzer ? h->ancillary : nullptr, h->analyzer ? &unplaced : nullptr, nullptr);
        if (rc != 0) return SURENC_ERR_FRAME;
        *outputBytes += produced;
    }
    // unplaced is reset before each granule, so only what the last granule's call left unplaced is
    // tested here.
    if (unplaced > 0) return SURENC_ERR_FRAME;
    // The next block buffer is fetched only after success; on failure block and fill stay as they
    // were.
    refreshBlock(h);
    return SURENC_OK;
}

}  // namespace

uint32_t surencOpen(SurroundEncoder** handle, int32_t inputRate, int32_t bitRate, int32_t channels, int32_t rateMode) {
    return surencOpenWithEncoder(handle, inputRate, bitRate, channels, rateMode, &kMp3EncLibrary);
}

uint32_t surencOpenWithEncoder(SurroundEncoder** handle, int32_t inputRate, int32_t bitRate, int32_t channels,
                               int32_t rateMode, const Mp3EncApi* encoder) {
    // A null handle or encoder pointer returns before *handle is touched; after that *handle stays
    // null on every failure path.
    if (!handle || !encoder) return SURENC_ERR_REQUEST;
    *handle = nullptr;
    if (channels != 1 && channels != 2 && channels != 6) return SURENC_ERR_REQUEST;
    SurroundEncoder* h = new (std::nothrow) SurroundEncoder{};
    if (!h) return SURENC_ERR_MEMORY;
    h->api = encoder;
    h->inputRate = inputRate;
    h->channels = channels;
    // Six channels are coded as a stereo down-mix, so the MP3 encoder sees two.
    h->mp3Channels = channels == 6 ? 2 : channels;

    // Without a table row for this channel count and bit rate, the open is refused.
    const RateRow* row = findRateRow(channels, bitRate);
    if (!row) {
        destroy(h);
        return SURENC_ERR_REQUEST;
    }
    // The converter request supplies the method, sub-method, cutoff and optional low-pass filter
    // used below.
    const int32_t outputRate = chooseOutputRate(*row, inputRate, rateMode);
    h->converter = converterRequest(*row, inputRate, outputRate, rateMode);
    const int32_t cutoff = h->converter.cutoff;

    // One MP3 frame of output per block: 1152 samples per channel at the MPEG-1 rates, 576 below.
    const int32_t outputBlock = channels * kGranule * (outputRate >= 32000 ? 2 : 1);
    const int32_t method = h->converter.method;
    const double ratio = outputRate > 0 ? double(inputRate) / double(outputRate) : 0.0;
    // Estimate: per-channel output block times the rate ratio, rounded, then times channels. For
    // example, 48000 to 44100 Hz with 1152 per channel gives 1253.88, which rounds to 1254 and
    // becomes 7524 for six channels. The real block length comes later from refreshBlock.
    const int32_t inputBlockEstimate = int32_t(std::lround(ratio * (outputBlock / channels))) * channels;
    ErrorRecord* error = nullptr;
    if (resampleOpen(&h->resampler, inputRate, outputRate, channels, inputBlockEstimate, outputBlock, method, h->converter.subMethod,
                     h->converter.lowpass ? &h->converter.filter : nullptr, &error) != RESAMPLE_OK) {
        errorFree(error);
        destroy(h);
        return SURENC_ERR_SETUP;
    }
    errorFree(error);
    // block and blockCapacity now describe the first input block, which surencStart reports to the
    // caller.
    refreshBlock(h);

    int32_t ancillaryRate = 0;
    if (channels == 6) {
        // For example, 44100 Hz × 0.6180556 = 27256.25, which rounds up to 27257 bit/s reserved
        // for side information.
        ancillaryRate = int32_t(std::ceil(double(outputRate) * kAncillaryRateFactor));
        // Only the record is created here; its set-up waits for surencStart, which needs the MP3
        // encoder's delay.
        h->analyzer = bccencCreate();
        if (!h->analyzer) {
            destroy(h);
            return SURENC_ERR_SETUP;
        }
    }

    int32_t libraryVersion = 0;
    // Both the return code and the reported library version must match the expected API version.
    if (h->api->init(MP3ENC_API_VERSION, &libraryVersion) != 0 || libraryVersion != MP3ENC_API_VERSION) {
        destroy(h);
        return SURENC_ERR_SETUP;
    }

    // Defaults first, then only these fields are overridden; the encoder itself is opened by
    // surencStart.
    h->api->setDefaults(&h->config);
    h->config.sampleRate = outputRate;
    h->config.bitRate = bitRate;
    h->config.inputChannels = h->mp3Channels;
    h->config.outputChannels = h->mp3Channels;
    h->config.bandwidth = float(cutoff);
    h->config.jointStereo = 1;
    h->config.ancillaryBitRate = ancillaryRate;

    h->setup = {outputRate, cutoff, ancillaryRate, h->converter.lowpass ? 1 : 0, method};
    // self is set last, so the handle becomes valid only after every step has succeeded.
    h->self = h;
    *handle = h;
    return SURENC_OK;
}

uint32_t surencStart(SurroundEncoder* h, int32_t* inputBlock) {
    if (!valid(h) || !inputBlock || h->started) return SURENC_ERR_REQUEST;
    // mp3 is cleared before destroy, so destroy never closes a handle that open did not deliver.
    if (h->api->open(&h->config, &h->mp3) != 0 || !h->mp3) {
        h->mp3 = nullptr;
        destroy(h);
        return SURENC_ERR_REQUEST;
    }
    h->api->getInfo(h->mp3, &h->mp3Info);
    // codeBlock, the drain loop and the 1152-sample down-mix buffer all assume one or two granules
    // per frame.
    if (h->mp3Info.granulesPerFrame < 1 || h->mp3Info.granulesPerFrame > 2) {
        destroy(h);
        return SURENC_ERR_REQUEST;
    }
    // A false result from analyser set-up destroys the instance.
    if (h->analyzer && !bccencInit(h->analyzer, h->setup.outputRate, 6, 2, h->mp3Info.encoderDelay, 0)) {
        destroy(h);
        return SURENC_ERR_SETUP;
    }
    *inputBlock = h->blockCapacity;

    static_assert(sizeof(float) == sizeof(int32_t));
    // Word 0 holds the bit pattern of the float bandwidth, copied with memcpy rather than
    // converted.
    std::memcpy(&h->streamInfo[0], &h->mp3Info.bandwidth, sizeof(int32_t));
    h->streamInfo[1] = h->setup.outputRate;
    // Total delay in output samples: MP3 encoder, resampler and, for six channels, analyser.
    h->streamInfo[2] = h->mp3Info.encoderDelay + resampleDelay(h->resampler) + (h->analyzer ? bccencDelay(h->analyzer) : 0);
    h->streamInfo[3] = h->analyzer ? 6 : h->mp3Channels;
    h->streamInfo[4] = h->config.outputChannels;
    h->streamInfo[5] = h->mp3Info.maxOutputBytesPerCall;
    h->flushCounter = 0;
    h->started = true;
    return SURENC_OK;
}

uint32_t surencGetStreamInfo(int32_t info[6], const SurroundEncoder* h) {
    if (!valid(h) || !info) return SURENC_ERR_REQUEST;
    for (int i = 0; i < 6; ++i) info[i] = h->streamInfo[i];
    return SURENC_OK;
}

uint32_t surencGetSetup(SurroundEncoderSetup* setup, const SurroundEncoder* h) {
    if (!valid(h) || !setup) return SURENC_ERR_REQUEST;
    *setup = h->setup;
    return SURENC_OK;
}

uint32_t surencEncode(SurroundEncoder* h, const float* input, int32_t* inputCount, int32_t* samplesToFillBlock,
                      int32_t outputCapacity, uint8_t* output, int32_t* outputBytes) {
    // input may be null only when nothing is offered.
    if (!valid(h) || !h->started || !inputCount || !samplesToFillBlock || !outputBytes || !output ||
        outputCapacity < 0 || *inputCount < 0 || (*inputCount > 0 && !input))
        return SURENC_ERR_REQUEST;
    *outputBytes = 0;

    // Drain stage: each call from here on only empties the encoder, treats MP3ENC_END_OF_STREAM as
    // success and leaves *samplesToFillBlock unwritten.
    if (h->flushCounter < 0) {
        // Final stage: drain the MP3 encoder's pipeline, one call per granule of a frame.
        for (int32_t g = 0; g < h->mp3Info.granulesPerFrame; ++g) {
            int32_t produced = 0;
            int rc = h->api->encode(h->mp3, nullptr, 0, output + *outputBytes, outputCapacity - *outputBytes,
                                    &produced, nullptr, nullptr, nullptr);
            if (rc != 0 && rc != MP3ENC_END_OF_STREAM) return SURENC_ERR_FRAME;
            *outputBytes += produced;
        }
        return SURENC_OK;
    }

    if (h->flushCounter == 0) {
        if (*inputCount > 0) {
            // Takes only what fits. For example, with capacity 7524 and fill 7000, offering 1000
            // takes 524 and leaves 476 in *inputCount.
            const int32_t take = std::min(*inputCount, h->blockCapacity - h->fill);
            // Scales full-scale ±1.0 floats to the 16-bit range expected downstream.
            for (int32_t i = 0; i < take; ++i) h->block[h->fill + i] = input[i] * 32768.0f;
            h->fill += take;
            // The block is not full yet: all input was taken, nothing is coded, and the caller
            // learns how many samples are still wanted.
            if (h->fill < h->blockCapacity) {
                *inputCount = 0;
                *samplesToFillBlock = h->blockCapacity - h->fill;
                return SURENC_OK;
            }
            h->fill = 0;
            *inputCount -= take;
        } else {
            // Start of the flush: the last partial block is zero-padded and coded now; the
            // silence that pushes the signal through the coder's delay follows in later calls.
            // The delay is counted in output samples, the silence in input frames.
            std::fill(h->block + h->fill, h->block + h->blockCapacity, 0.0f);
            // Padding in frames per channel, so it can be subtracted from a delay counted in
            // frames.
            const int64_t padding = (h->blockCapacity - h->fill) / h->channels;
            // Rounds the stream delay up from output to input rate. For example, a delay of 2000
            // at 44100 Hz out with 48000 Hz in needs 96000000 / 44100 = 2176.87, so 2177 frames.
            const int64_t delayFrames =
                (int64_t(h->streamInfo[2]) * h->inputRate + h->setup.outputRate - 1) / h->setup.outputRate;
            h->flushCounter = (delayFrames - padding) * h->channels;
            // If the padding already covers the delay, the next call goes straight to draining.
            if (h->flushCounter <= 0) h->flushCounter = -1;
            h->fill = 0;
        }
    } else {
        // Input offered once the flush has begun is not taken (*inputCount stays as it was).
        std::fill(h->block, h->block + h->blockCapacity, 0.0f);
        // Each later flush call codes one whole silent block and counts it off.
        h->flushCounter -= h->blockCapacity;
        if (h->flushCounter <= 0) h->flushCounter = -1;
    }

    for (;;) {
        uint32_t rc = codeBlock(h, output, outputCapacity, outputBytes);
        if (rc != SURENC_OK) return rc;
        // Normally one block per call. While silence remains and a block produced no bytes,
        // another silent block follows, so a flushing call returns output whenever it can.
        if (h->flushCounter <= 0 || *outputBytes > 0) break;
        // While flushing, a call that produced nothing goes on with the next silent block.
        std::fill(h->block, h->block + h->blockCapacity, 0.0f);
        h->flushCounter -= h->blockCapacity;
        if (h->flushCounter <= 0) h->flushCounter = -1;
    }
    *samplesToFillBlock = h->blockCapacity - h->fill;
    return SURENC_OK;
}

uint32_t surencClose(SurroundEncoder* h) {
    // Handles already destroyed by a failed start count as invalid and are ignored.
    if (valid(h)) destroy(h);
    return SURENC_OK;
}

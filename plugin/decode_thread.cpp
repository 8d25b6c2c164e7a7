// The decode thread: reads the file, decodes a frame at a time and hands the output plug-in
// blocks of 576 sample frames as its free space allows, feeding the host's visualisation and DSP
// on the way; ends when stop asks it to, or after the output has played the end of the stream.
#include <algorithm>
#include <cstring>

#include "file_io.h"
#include "pcm_block.h"
#include "player.h"

namespace velmora {
namespace {

constexpr int kFullWaitMs = 20;   // while the output has no room for a block
constexpr int kDrainWaitMs = 10;  // while the output plays out the end of the stream
// Decode calls in a row that take no byte and give no sample before a stream counts as ended.
constexpr int kIdleCallLimit = 1000;

struct Block {
    int bytes = 0;      // bytes of sampleBlock to hand out (0: nothing this time)
    bool ended = false; // the stream has nothing more to give
};

void setDecodePosition(Player& p) {
    p.decodePositionMs.store(int(p.positionBaseMs + p.framesSinceBase * 1000 / p.sampleRate));
}

// Converts one half (or the whole, for a frame of one block) of the held frame into sampleBlock.
Block deliver(Player& p) {
    const uint32_t half = p.floatCount > uint32_t(kHalfBlockSamples) ? p.floatCount / 2 : p.floatCount;
    const float* from = p.floatBlock + (p.floatCount > uint32_t(kHalfBlockSamples) ? uint32_t(p.halfIndex) * half : 0);
    floatToPcm16(from, p.sampleBlock, half);
    if (p.streamChannels == 1) copySlot0ToSlot1(p.sampleBlock, half, p.outputChannels);
    if (p.floatCount > uint32_t(kHalfBlockSamples)) p.halfIndex ^= 1;
    Block b;
    b.bytes = int(half) * 2;
    return b;
}

Block produceBlock(Player& p) {
    Block b;
    // The second half of a frame already decoded goes out before anything else, also at the end.
    if (p.halfIndex == 1) return deliver(p);
    if (surdecInputEnded(p.decoder) != 0) {
        b.ended = true;
        return b;
    }
    if (p.inputPosition >= p.inputFill && !p.inputEnded) {
        const size_t got = std::fread(p.input, 1, kInputBytes, p.file);
        p.inputPosition = 0;
        p.inputFill = uint32_t(got);
        if (got < size_t(kInputBytes)) {
            surdecEndOfInput(p.decoder);
            p.inputEnded = true;
        }
    }
    uint32_t consumed = 0, produced = 0;
    // The switch is a request in and a status out: the user's request goes in on every call.
    int32_t surround = p.surroundRequest;
    const int32_t r = surdecDecode(p.decoder, p.input + p.inputPosition, p.inputFill - p.inputPosition, &consumed,
                                   p.floatBlock, kFloatBlockSamples, &produced, &surround, 0, 0, nullptr, 0, nullptr);
    p.inputPosition += std::min(consumed, p.inputFill - p.inputPosition);
    p.surroundDecoded.store(surround);
    if (r == kSurdecEndOfStream) {
        b.ended = true;
        return b;
    }
    if (produced == 0 || r != kSurdecOk) {
        // Nothing to hand out; a decoder that stops making progress ends the stream.
        p.idleCalls = consumed == 0 ? p.idleCalls + 1 : 0;
        b.ended = p.idleCalls >= kIdleCallLimit;
        return b;
    }
    p.idleCalls = 0;
    p.floatCount = std::min<uint32_t>(produced, kFloatBlockSamples);
    p.halfIndex = 0;
    return deliver(p);
}

void performSeek(Player& p) {
    VelmoraOutModule* out = p.output;
    const int target = p.seekRequest.exchange(-1);
    if (target < 0) return;
    const int position = target - target % 1000;
    p.positionBaseMs = position;
    p.framesSinceBase = 0;
    setDecodePosition(p);
    if (out->Flush) out->Flush(position);
    const float percentage = p.lengthMs > 0 ? float(100.0 * double(position) / double(p.lengthMs)) : 0.0f;
    // The analyser counts from the first byte it was given, behind any ID3v2 tag.
    const int64_t offset = surdecSeekOffset(p.decoder, percentage);
    fileSeek(p.file, p.streamStart + std::max<int64_t>(offset, 0), SEEK_SET);
    p.inputFill = p.inputPosition = 0;
    p.inputEnded = false;
    p.idleCalls = 0;
    surdecReset(p.decoder);
    // The held frame belongs to the old position.
    p.halfIndex = 0;
    p.floatCount = 0;
}

void handOut(Player& p, int bytes) {
    VelmoraInModule& m = *p.module;
    const int frames = bytes / (2 * p.outputChannels);
    const int timestamp = p.decodePositionMs.load();
    if (m.SAAddPCMData) m.SAAddPCMData(p.sampleBlock, p.outputChannels, 16, timestamp);
    if (m.VSAAddPCMData) m.VSAAddPCMData(p.sampleBlock, p.outputChannels, 16, timestamp);
    p.framesSinceBase += frames;
    setDecodePosition(p);
    if (m.dsp_isactive && m.dsp_dosamples && m.dsp_isactive() != 0) {
        const int returned = m.dsp_dosamples(p.sampleBlock, frames, 16, p.outputChannels, p.sampleRate);
        bytes = std::clamp(returned, 0, kDspHeadroom * frames) * 2 * p.outputChannels;
    }
    p.output->Write(reinterpret_cast<char*>(p.sampleBlock), bytes);
}

}  // namespace

void decodeThreadMain(void* argument) {
    Player& p = *static_cast<Player*>(argument);
    VelmoraInModule& m = *p.module;
    VelmoraOutModule& out = *p.output;
    p.inputFill = p.inputPosition = 0;
    p.inputEnded = false;
    p.idleCalls = 0;
    if (p.kill.load() != 0) return;
    if (p.seekRequest.load() != -1) performSeek(p);
    bool endOfStream = false;
    for (;;) {
        const int blockBytes = p.outputChannels * kBlockFrames * (p.bitsPerSample / 8);
        const bool dspActive = m.dsp_isactive && m.dsp_isactive() != 0;
        if (out.CanWrite() < (dspActive ? 2 * blockBytes : blockBytes)) {
            platform::sleepMs(kFullWaitMs);
        } else {
            const Block b = produceBlock(p);
            if (b.ended) endOfStream = true;
            if (b.bytes > 0) handOut(p, b.bytes);
        }
        for (;;) {
            if (p.kill.load() != 0) return;
            if (p.seekRequest.load() != -1) {
                performSeek(p);
                endOfStream = false;
                break;
            }
            if (!endOfStream) break;
            out.CanWrite();
            if (out.IsPlaying() == 0) {
                platform::postMessage(m.hMainWindow, kHostEndOfFileMessage, 0, 0);
                return;
            }
            platform::sleepMs(kDrainWaitMs);
        }
    }
}

}  // namespace velmora

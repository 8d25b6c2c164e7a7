// The decoder handle: ties the stream analyser, the frame decoder and the synthesiser together,
// keeps the one-frame PCM delay that lines each frame up with its ancillary bytes, and lays the
// output out in slots.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "decoder_handle.h"
#include "packet_locator.h"
#include "synth_passthrough.h"

namespace velmora {
namespace {

// Zero is excluded explicitly because 0 & (0 - 1) is also 0.
bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Pcm means samples were delivered, End that the frame decoder reported end of stream, Error an
// error status or an inconsistent frame; NoPcm covers a call that brought none of these.
enum class Outcome { Pcm, NoPcm, End, Error };

// frames counts sample frames (one sample per channel), not bytes or floats.
struct Decoded {
    Outcome outcome = Outcome::NoPcm;
    uint32_t frames = 0;
    int32_t channels = 0;
};

// One call of the frame decoder into `pcm` (kHeldFrameFloats), with the ancillary bytes it
// delivers into `ancillary` (kAncillaryBytes).
Decoded decodeFrame(SurroundDecoder* h, float* pcm, uint8_t* ancillary, uint32_t* ancillaryBytes) {
    uint32_t bytes = 0;
    const uint32_t status = frameDecoderDecodeFloat(h->frameDecoder, pcm, kHeldFrameBytes, &bytes, ancillary,
                                                    ancillaryBytes);
    // Stored before validation so surdecLastStatus reports the frame decoder's own status unless
    // overwritten below; the ancillary count is then capped at kAncillaryBytes so later copies
    // stay within the buffer.
    h->lastStatus = status;
    *ancillaryBytes = std::min(*ancillaryBytes, kAncillaryBytes);
    Decoded d;
    if (sscIsError(status)) {
        d.outcome = Outcome::Error;
    } else if (status == kSscSyncEof) {
        d.outcome = Outcome::End;
    } else if (bytes > 0) {
        const FrameInfo* frame = frameDecoderLastFrame(h->frameDecoder);
        // Only mono or stereo is accepted and the byte count must fit the held-frame buffer, which
        // also keeps the division below from dividing by zero.
        if (frame == nullptr || frame->channels < 1 || frame->channels > 2 || bytes > kHeldFrameBytes) {
            h->lastStatus = kSscDecoderGeneric;
            d.outcome = Outcome::Error;
        } else {
            d.outcome = Outcome::Pcm;
            d.channels = frame->channels;
            // Bytes to floats to sample frames: 4608 bytes of stereo float are 4608 / 4 / 2 = 576
            // frames.
            d.frames = bytes / uint32_t(sizeof(float)) / uint32_t(frame->channels);
        }
    }
    return d;
}

// Decodes the pre-scanned bytes until a frame brings ancillary bytes; leaves the frame decoder
// reset. Returns false when the decoder cannot be fed.
bool preScanSideInformation(SurroundDecoder* h, const uint8_t* bytes, uint32_t length, uint32_t* found) {
    *found = 0;
    // Resetting at both ends means the pre-scan leaves nothing behind in the frame decoder that
    // surdecDecode later uses.
    if (frameDecoderReset(h->frameDecoder) != kSscSuccess) return false;
    uint32_t offered = 0;
    bool ended = false;
    // Every frame takes at least 24 bytes; the bound only guards against a decoder that stalls.
    for (uint32_t calls = 0; calls < length / 24 + 64; ++calls) {
        uint32_t taken = 0;
        if (frameDecoderFeed(h->frameDecoder, bytes + offered, length - offered, &taken) != kSscSuccess)
            return false;
        offered += taken;
        // End of input is signalled once every byte has been accepted, so the decoder can finish
        // the buffer's last frame instead of waiting for more.
        if (offered == length && !ended) {
            frameDecoderEndOfInput(h->frameDecoder);
            ended = true;
        }
        uint32_t ancillaryBytes = 0;
        // Decodes into the handle's incoming buffer; its PCM is of no further use since the
        // decoder is reset afterwards.
        const Decoded d = decodeFrame(h, h->incoming, h->ancillary, &ancillaryBytes);
        // The first frame that carries ancillary bytes ends the scan; its bytes stay in
        // h->ancillary for the caller.
        if (ancillaryBytes > 0) {
            *found = ancillaryBytes;
            break;
        }
        if (d.outcome == Outcome::Error || d.outcome == Outcome::End || frameDecoderInputExhausted(h->frameDecoder))
            break;
    }
    return frameDecoderReset(h->frameDecoder) == kSscSuccess;
}

// Hands out the samples the synthesiser still holds at the end of the stream, by pushing one
// silent frame through it. False when there is nothing to hand out.
bool flushLatency(SurroundDecoder* h, float* output, uint32_t capacity, uint32_t* produced) {
    // One-shot: flushPending is cleared before any work, so a failure below is not retried by a
    // later call.
    if (!h->flushPending || h->synth == nullptr || h->lastFrames == 0) return false;
    h->flushPending = false;
    const int32_t slots = h->synth->outputChannels();
    // Only the synthesiser's latency is owed, capped at one frame: latency 576 with a last frame
    // of 1152 yields 576 frames.
    const uint32_t frames = std::min(h->synth->latency(), h->lastFrames);
    // Measured in floats: frames times slots must fit the caller's capacity, otherwise nothing is
    // written and false is returned.
    if (uint64_t(frames) * uint64_t(slots) > capacity) return false;
    // A frame of zeros with the last frame's length and channel count pushes the held latency out
    // without adding signal.
    std::fill(h->incoming, h->incoming + kHeldFrameFloats, 0.0f);
    if (!h->synth->process(h->incoming, h->lastFrames, h->lastChannels, nullptr, 0, h->flushOutput,
                           uint32_t(std::size(h->flushOutput)), kSynthModeStereo, h->lastScaling,
                           h->lastLfeAttenuation))
        return false;
    // Only the first `frames` sample frames are the tail; the rest of the silent frame's output is
    // discarded.
    std::copy(h->flushOutput, h->flushOutput + size_t(frames) * size_t(slots), output);
    *produced = frames * uint32_t(slots);
    return true;
}

// Returns the handle's per-stream fields to those of a fresh stream: the synthesiser's latency is
// to be skipped again at the front, no frame is held and both PCM buffers are zeroed. The
// synthesiser and frame decoder themselves are reset separately in surdecReset.
void clearStreamState(SurroundDecoder* h) {
    h->skipFrames = h->synth != nullptr ? h->synth->latency() : 0;
    h->flushPending = false;
    h->lastFrames = 0;
    h->firstFrame = true;
    h->dropHeaderFrame = false;
    h->endReached = false;
    h->endPending = false;
    h->endForwarded = false;
    h->heldFrames = 0;
    h->heldChannels = 0;
    h->pendingAncillaryBytes = 0;
    std::fill(std::begin(h->frameA), std::end(h->frameA), 0.0f);
    std::fill(std::begin(h->frameB), std::end(h->frameB), 0.0f);
}

}  // namespace

// Takes ownership of decoder and synth on every path: both are deleted on early failure, and after
// a later failure surdecClose releases whatever was attached.
int32_t surdecOpenWith(SurroundDecoder** handle, int32_t outputChannels, FrameDecoder* decoder,
                       Synthesiser* synth) {
    // outputChannels 0 means no synthesiser: decoded channels are then copied straight into the
    // output slots.
    if (handle == nullptr || outputChannels < 0 || outputChannels > kMaxSynthChannels) {
        delete decoder;
        delete synth;
        return kSurdecFailed;
    }
    *handle = nullptr;
    auto* h = new (std::nothrow) SurroundDecoder;
    if (h == nullptr) {
        delete decoder;
        delete synth;
        return kSurdecNoMemory;
    }
    // The frame decoder handle takes ownership of the decoder even when it fails.
    bool ok = frameDecoderHandleCreate(&h->frameDecoder, decoder) == kSscSuccess;
    ok = ok && streamAnalyserHandleCreate(&h->analyser) == kSscSuccess;
    // A supplied synth is deleted when no output channels are requested.
    if (outputChannels == 0) {
        delete synth;
    } else if (synth != nullptr) {
        h->synth = synth;
    } else if (ok) {
        // Builds its own synthesiser only when both handles were created, so a later success
        // cannot mask an earlier failure.
        ok = createSynthesiser(&h->synth, outputChannels) == kSscSuccess;
    }
    if (!ok) {
        surdecClose(h);
        return kSurdecFailed;
    }
    // That many leading output frames are the synthesiser's start-up delay, which surdecDecode
    // drops.
    h->skipFrames = h->synth != nullptr ? h->synth->latency() : 0;
    *handle = h;
    return kSurdecOk;
}

int32_t surdecInit(SurroundDecoder* h, const uint8_t* bytes, uint32_t length, int64_t fileSize, int32_t preScan) {
    // The analysis buffer must be a power of two no larger than 65536 bytes: 4096 is accepted,
    // 3000 is refused.
    if (h == nullptr || bytes == nullptr || !isPowerOfTwo(length) || length > 65536) return kSurdecFailed;
    // Cleared first so that after a failed init surdecInformation refuses the handle.
    h->initialised = false;
    StreamInfoRecord stream;
    if (streamAnalyserInit(h->analyser, bytes, length, fileSize) != 1 ||
        !streamAnalyserInformation(h->analyser, &stream))
        return kSurdecStreamRejected;
    // Both channel fields start at the stream's channel count and the surround fields at 0; the
    // synthesiser may change them below.
    h->info = SurdecInfo{stream.bitrate, stream.channels, stream.channels, stream.sampleRate, stream.lengthMs,
                         stream.hasXing, stream.hasVbri, stream.hasSeekTable, 0, 0};
    if (h->synth != nullptr) {
        if (preScan != 0) {
            uint32_t found = 0;
            // The pre-scan decodes the same bytes the analyser saw and then resets the frame
            // decoder, so the frame decoder starts afresh for surdecDecode.
            if (!preScanSideInformation(h, bytes, length, &found)) return kSurdecError;
            // Only the ancillary bytes of the first frame that carried any are passed on.
            if (found > 0) h->synth->primeSideInformation(h->ancillary, found);
        }
        h->synth->configure(stream.sampleRate, stream.channels);
        // The skip count is taken after configure, and any flush owed from earlier decoding is
        // cancelled.
        h->skipFrames = h->synth->latency();
        h->flushPending = false;
        h->info.outputChannels = h->synth->outputChannels();
        h->info.surroundPresent = h->synth->configuredMode() == kSynthModeSurround ? 2 : 0;
    }
    // Decoding from the start, the first frame is the header frame: it would add a frame of
    // silence that players do not play.
    h->dropHeaderFrame = stream.hasXing != 0 || stream.hasVbri != 0;
    h->initialised = true;
    return kSurdecOk;
}

int32_t surdecInformation(const SurroundDecoder* h, SurdecInfo* info) {
    // Refuses until surdecInit has succeeded on this handle.
    if (h == nullptr || info == nullptr || !h->initialised) return kSurdecError;
    *info = h->info;
    return kSurdecOk;
}

int32_t surdecDecode(SurroundDecoder* h, const uint8_t* input, uint32_t inputBytes, uint32_t* consumed,
                     float* output, uint32_t capacity, uint32_t* produced, int32_t* surround,
                     int32_t outputScaling, int32_t lfeAttenuation, uint8_t* ancillary,
                     uint32_t ancillaryCapacity, uint32_t* ancillaryBytes) {
    // Outputs are zeroed first so that every early return reports nothing consumed or produced.
    if (consumed) *consumed = 0;
    if (produced) *produced = 0;
    if (ancillaryBytes) *ancillaryBytes = 0;
    // input may be null only with inputBytes 0, so a call can drain decoded frames without
    // supplying new bytes.
    if (h == nullptr || consumed == nullptr || produced == nullptr || output == nullptr ||
        (input == nullptr && inputBytes > 0))
        return kSurdecError;

    // Surround is only carried at 44100 and 48000 Hz.
    if (surround != nullptr && h->info.surroundPresent == 2 && h->info.sampleRate != 44100 &&
        h->info.sampleRate != 48000)
        *surround = 0;
    // Once the end is reached, each call only tries the one-shot flush: the first returns the
    // tail, later ones report end of stream.
    if (h->endReached) return flushLatency(h, output, capacity, produced) ? kSurdecOk : kSurdecEndOfStream;

    uint32_t taken = 0;
    // Bytes the frame decoder does not take stay with the caller, who must offer them again;
    // `consumed` tells how many were taken.
    if (frameDecoderFeed(h->frameDecoder, input, inputBytes, &taken) != kSscSuccess) return kSurdecError;
    *consumed = taken;
    // End of input is forwarded only once every offered byte was taken, so no pending byte is cut
    // off.
    if (h->endPending && !h->endForwarded && taken == inputBytes) {
        if (frameDecoderEndOfInput(h->frameDecoder) != kSscSuccess) return kSurdecError;
        h->endForwarded = true;
    }

    // The first PCM frame is only held: each call outputs the frame held from the previous call,
    // pairing it with the ancillary bytes decoded one call later.
    if (h->firstFrame) {
        uint32_t discarded = 0;  // bytes before the first frame's main data belong to no frame
        const Decoded d = decodeFrame(h, h->held, h->ancillary, &discarded);
        switch (d.outcome) {
            case Outcome::Error: return kSurdecError;
            case Outcome::End: h->endReached = true; return kSurdecEndOfStream;
            case Outcome::NoPcm: return kSurdecOk;
            case Outcome::Pcm: break;
        }
        // The skipped header frame is not held, so the next PCM frame passes through this
        // first-frame path again.
        if (h->dropHeaderFrame) {
            h->dropHeaderFrame = false;
            return kSurdecOk;
        }
        h->heldFrames = d.frames;
        h->heldChannels = d.channels;
        h->firstFrame = false;
    }

    // Refuse before decoding, so that a caller's too-small buffer loses no frame.
    const int32_t slots = h->synth ? h->synth->outputChannels() : h->heldChannels;
    // Space for the held frame is checked before the next decode, so after a refusal the held
    // frame is still there for a retry with a larger buffer.
    if (uint64_t(h->heldFrames) * uint64_t(slots) > capacity) return kSurdecError;

    uint32_t frameAncillaryBytes = 0;
    const Decoded d = decodeFrame(h, h->incoming, h->ancillary, &frameAncillaryBytes);
    if (d.outcome == Outcome::Error) return kSurdecError;
    // No PCM in this call: its ancillary bytes are kept for the next output, replacing any kept
    // earlier.
    if (d.outcome == Outcome::NoPcm) {
        if (frameAncillaryBytes > 0) {
            std::memcpy(h->pendingAncillary, h->ancillary, frameAncillaryBytes);
            h->pendingAncillaryBytes = frameAncillaryBytes;
        }
        return kSurdecOk;
    }
    // At the end, the ancillary bytes left in the frame decoder go with the held frame; with
    // nothing held only the latency flush remains.
    if (d.outcome == Outcome::End) {
        h->endReached = true;
        frameAncillaryBytes = std::min(
            frameDecoderTakeRemainingAncillary(h->frameDecoder, h->ancillary, kAncillaryBytes), kAncillaryBytes);
        if (h->heldFrames == 0) return flushLatency(h, output, capacity, produced) ? kSurdecOk : kSurdecEndOfStream;
    }
    const uint8_t* frameAncillary = h->ancillary;
    // Bytes kept from a call without PCM take precedence over this call's bytes.
    if (h->pendingAncillaryBytes > 0) {
        frameAncillary = h->pendingAncillary;
        frameAncillaryBytes = h->pendingAncillaryBytes;
        h->pendingAncillaryBytes = 0;
    }

    bool ok = true;
    if (h->synth != nullptr) {
        // Surround only when the caller asks for it with *surround == 2; otherwise stereo.
        const int32_t mode = surround != nullptr && *surround == 2 ? kSynthModeSurround : kSynthModeStereo;
        ok = h->synth->process(h->held, h->heldFrames, h->heldChannels, frameAncillary, frameAncillaryBytes,
                               output, capacity, mode, outputScaling != 0, lfeAttenuation != 0);
        if (ok) {
            uint32_t frames = h->heldFrames;
            // The start-up latency is trimmed from the front of the output, possibly across
            // several calls: skipFrames 1105 with 1152-frame outputs leaves 47 frames in the first
            // call and nothing to skip after it.
            const uint32_t drop = std::min(h->skipFrames, frames);
            if (drop > 0) {
                std::memmove(output, output + size_t(drop) * size_t(slots),
                             sizeof(float) * size_t(frames - drop) * size_t(slots));
                frames -= drop;
                h->skipFrames -= drop;
            }
            *produced = frames * uint32_t(slots);
            // The last frame's shape and flags are remembered so flushLatency can push a matching
            // silent frame at the end.
            h->flushPending = h->synth->latency() > 0;
            h->lastFrames = h->heldFrames;
            h->lastChannels = h->heldChannels;
            h->lastScaling = outputScaling != 0;
            h->lastLfeAttenuation = lfeAttenuation != 0;
        }
        // Updated on every call, so surdecInformation reflects the latest frame.
        h->info.surroundPresent = h->synth->configuredMode() == kSynthModeSurround ? 2 : 0;
        h->info.surroundDecoded = ok && h->synth->outputMode() == kSynthModeSurround ? 2 : 0;
        if (surround != nullptr) *surround = h->info.surroundDecoded;
    } else {
        // Without a synthesiser, slots equals heldChannels, so the output is the decoded PCM laid
        // out unchanged.
        copyToSlots(h->held, h->heldFrames, h->heldChannels, output, slots);
        *produced = h->heldFrames * uint32_t(slots);
        if (surround != nullptr) *surround = 0;
    }
    if (ancillary != nullptr && ancillaryBytes != nullptr) {
        uint32_t start = 0, length = 0;
        // When the synthesiser located a packet inside the ancillary bytes, it is cut out and only
        // the remaining bytes are returned.
        if (ok && h->synth != nullptr && h->synth->lastPacket(&start, &length)) {
            LocatedPacket packet;
            packet.start = int32_t(start);
            packet.length = int32_t(length);
            frameAncillaryBytes = uint32_t(ancillaryWithoutPacket(frameAncillary, int32_t(frameAncillaryBytes), packet,
                                                                  h->ordinaryAncillary));
            frameAncillary = h->ordinaryAncillary;
        }
        // Truncated to the caller's capacity; bytes beyond it are not kept for a later call.
        const uint32_t n = std::min(frameAncillaryBytes, ancillaryCapacity);
        std::memcpy(ancillary, frameAncillary, n);
        *ancillaryBytes = n;
    }

    // The just-decoded frame becomes the held one by swapping the two buffer pointers, without
    // copying samples.
    if (d.outcome == Outcome::Pcm) {
        std::swap(h->held, h->incoming);
        h->heldFrames = d.frames;
        h->heldChannels = d.channels;
    } else {
        // After the end nothing remains held, and endReached routes the next call to the flush.
        h->heldFrames = 0;
    }
    // The held frame advances whether or not process succeeded.
    return ok ? kSurdecOk : kSurdecError;
}

// Delegates to the stream analyser; a null handle yields 0.
int64_t surdecSeekOffset(const SurroundDecoder* h, float percentage) {
    return h != nullptr ? streamAnalyserSeekOffset(h->analyser, percentage) : 0;
}

int32_t surdecEndOfInput(SurroundDecoder* h) {
    // Forwarded by the next decode call that leaves no offered byte behind.
    if (h == nullptr || !frameDecoderHandleValid(h->frameDecoder)) return kSurdecError;
    h->endPending = true;
    return kSurdecOk;
}

int32_t surdecInputEnded(const SurroundDecoder* h) {
    // 1 only when the end was reached, no flush is owed and the frame decoder holds no more input.
    return h != nullptr && h->endReached && !h->flushPending && frameDecoderInputExhausted(h->frameDecoder) ? 1 : 0;
}

int32_t surdecReset(SurroundDecoder* h) {
    if (h == nullptr) return kSurdecError;
    // clearStreamState reads the synthesiser's latency before restart resets the synthesiser
    // itself.
    clearStreamState(h);
    h->info.surroundDecoded = 0;
    if (h->synth != nullptr) h->synth->restart();
    return frameDecoderReset(h->frameDecoder) == kSscSuccess ? kSurdecOk : kSurdecError;
}

int32_t surdecClose(SurroundDecoder* h) {
    if (h == nullptr) return kSurdecOk;
    int32_t result = kSurdecOk;
    // Both handles are destroyed even if the first destruction fails; any failure makes the result
    // an error, yet the handle is freed regardless.
    if (h->frameDecoder != nullptr && frameDecoderHandleDestroy(h->frameDecoder) != kSscSuccess) result = kSurdecError;
    if (h->analyser != nullptr && streamAnalyserHandleDestroy(h->analyser) != kSscSuccess) result = kSurdecError;
    delete h->synth;
    delete h;
    return result;
}

// A null handle gives kSscInvalidHandle, so the result can always be passed to surdecStatusText.
uint32_t surdecLastStatus(const SurroundDecoder* h) { return h != nullptr ? h->lastStatus : kSscInvalidHandle; }

}  // namespace velmora

/*
 * Finds and follows Layer III frame boundaries in the input ring. next runs a full search when
 * there is no lock or the previous call's status was not good, and the cheaper locked check
 * otherwise. The decoder must report its final status through setLastStatus between calls for that
 * choice to work. search locks on a header whose frame is followed by a header with the same
 * constant fields. For the first kConfirmations locked frames, the locked check rechecks that
 * successor too.
 */
#include "frame_sync.h"

#include "status_codes.h"

namespace velmora::l3 {

void FrameSync::reset() {
    last_ = kNoStatus;
    lockedFields_ = 0;
    haveLock_ = false;
    confirmations_ = 0;
}

uint32_t FrameSync::next(FrameInputRing& ring, bool endOfInput, FrameHeader* header) {
    // Once the end was reported the state stays final until reset clears last_.
    if (last_ == kSscSyncEof) return kSscSyncEof;
    uint32_t status;
    const bool lastWasGood = last_ != kNoStatus && (sscIsSuccessOrInfo(last_) || last_ == kSscSyncNeedData);
    if (ring.held() < 4) {
        status = lastWasGood ? kSscSyncNeedData : kSscSyncSearched;
    } else if (!lastWasGood || !haveLock_) {
        status = search(ring, endOfInput, header);
    } else {
        status = checkLocked(ring, endOfInput, header);
    }
    // At the end of input, waiting for more bytes cannot help, so searching and need-data both
    // become end-of-stream.
    if (endOfInput && (status == kSscSyncSearched || status == kSscSyncNeedData)) status = kSscSyncEof;
    return status;
}

uint32_t FrameSync::search(FrameInputRing& ring, bool endOfInput, FrameHeader* header) {
    const uint32_t held = ring.held();
    for (uint32_t p = 0; p + 4 <= held; ++p) {
        FrameHeader first;
        if (!parseFrameHeader(ring.word32(p), &first)) continue;
        const uint32_t end = p + uint32_t(first.frameBytes);
        if (end + 4 > held) {
            // A lone last frame with nothing after it cannot be confirmed by a second header;
            // at the end of the input it is taken as it is rather than lost.
            if (endOfInput && end <= held) {
                ring.drop(p);
                lockedFields_ = first.word & kConstantFieldMask;
                haveLock_ = true;
                confirmations_ = 0;
                *header = first;
                return kSscSuccess;
            }
            ring.drop(p);
            return kSscSyncSearched;
        }
        FrameHeader second;
        const uint32_t word = ring.word32(end);
        if (parseFrameHeader(word, &second) && (word & kConstantFieldMask) == (first.word & kConstantFieldMask)) {
            ring.drop(p);
            lockedFields_ = first.word & kConstantFieldMask;
            haveLock_ = true;
            // A pair of agreeing headers arms the successor check for the next kConfirmations
            // locked frames.
            confirmations_ = kConfirmations;
            *header = first;
            return kSscSuccess;
        }
    }
    // Keeps the last three bytes, which may be the start of a header still arriving.
    if (held > 3) ring.drop(held - 3);
    return kSscSyncSearched;
}

uint32_t FrameSync::checkLocked(FrameInputRing& ring, bool endOfInput, FrameHeader* header) {
    FrameHeader h;
    const uint32_t word = ring.word32(0);
    if (!parseFrameHeader(word, &h) || (word & kConstantFieldMask) != lockedFields_) {
        haveLock_ = false;
        return kSscSyncLost;
    }
    const uint32_t frameBytes = uint32_t(h.frameBytes);
    if (ring.held() < frameBytes) return kSscSyncNeedData;
    // Fewer than four bytes after the frame means the successor header cannot be read yet.
    if (ring.held() < frameBytes + 4) {
        // The last frame of the input has no successor to wait for.
        if (!endOfInput) return kSscSyncNeedData;
        *header = h;
        return kSscSuccess;
    }
    if (confirmations_ > 0) {
        FrameHeader following;
        const uint32_t nextWord = ring.word32(frameBytes);
        if (!parseFrameHeader(nextWord, &following) || (nextWord & kConstantFieldMask) != lockedFields_) {
            haveLock_ = false;
            return kSscSyncLost;
        }
        --confirmations_;
    }
    *header = h;
    return kSscSuccess;
}

}  // namespace velmora::l3

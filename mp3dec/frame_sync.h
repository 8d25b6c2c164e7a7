// Frame synchronisation over the input ring: the search for two agreeing headers, the locked
// check with its confirmation counter, and the warning statuses of both.
#pragma once
#include <stdint.h>

#include "frame_header.h"
#include "frame_input_ring.h"

namespace velmora::l3 {

class FrameSync {
public:
    // Headers after the first lock that are checked against the header following their frame.
    static constexpr int32_t kConfirmations = 10;

    void reset();
    // Decides whether a whole frame starts at the ring's read position. On success (0) `header`
    // describes it; otherwise the result is one of the sync warnings and nothing is decodable.
    // Skipped garbage is dropped from the ring.
    uint32_t next(FrameInputRing& ring, bool endOfInput, FrameHeader* header);
    // The status the decoder finally gave for the call (decides search or locked check next).
    void setLastStatus(uint32_t status) { last_ = status; }
    uint32_t lastStatus() const { return last_; }
    bool locked() const { return haveLock_; }

private:
    uint32_t search(FrameInputRing& ring, bool endOfInput, FrameHeader* header);
    uint32_t checkLocked(FrameInputRing& ring, bool endOfInput, FrameHeader* header);

    static constexpr uint32_t kNoStatus = 0xFFFFFFFFu;
    uint32_t last_ = kNoStatus;
    uint32_t lockedFields_ = 0;
    bool haveLock_ = false;
    int32_t confirmations_ = 0;
};

}  // namespace velmora::l3

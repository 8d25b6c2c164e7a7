// FrameAssembler: joins each frame's header and side information with the main-data bytes
// that fill its slot, and releases whole frames in stream order once the main-data stream
// holds their slot (the bit reservoir writes main data ahead into earlier frames' slots).
#pragma once
#include <stdint.h>

#include "bit_buffer.h"

namespace mp3 {

class FrameAssembler {
public:
    static constexpr int kEntries = 64;
    static constexpr int32_t kSideStreamBits = 19456;   // 64 frames of header + CRC + side info
    static constexpr int32_t kMainStreamBits = 16384;
    static constexpr int kListCapacity = 128;

    // Allocates both streams (once) and empties everything; false when memory runs out.
    bool reset(bool crc);

    BitBuffer& side() { return side_; }
    BitBuffer& main() { return main_; }
    bool full() const { return pending() == kEntries; }
    int pending() const { return int(writeIndex_ - readIndex_); }

    // Enters the frame whose header and side information were just written to side().
    void push(int32_t sideBits, int32_t slotBits);
    // Releases every frame whose slot is complete, while the output has room for it.
    void release(uint8_t* output, int32_t capacity, int32_t* outputBytes);
    // End of stream: releases every pending frame, the first one completed with the main data
    // left and zero bytes, later ones with zero bytes. Returns false when the output was full.
    bool flush(uint8_t* output, int32_t capacity, int32_t* outputBytes);

    // Main-data position in bytes since the start (flush padding included), and where the
    // byte at such a position lands in the output stream.
    int64_t mainPosition() const { return main_.bitsWritten() / 8 + padding_; }
    int64_t outputPositionOf(int64_t mainPos, int32_t nextSideBytes) const;

    void clearFrameList() { list_[0] = 0; }
    const int32_t* frameList() const { return list_; }

private:
    struct Entry {
        int32_t sideBytes, slotBytes;
        int64_t slotStart, outputStart;
    };
    bool releaseOne(uint8_t* output, int32_t capacity, int32_t* outputBytes, bool padWithZeros);

    BitBuffer side_, main_;
    Entry entries_[kEntries] = {};
    uint32_t readIndex_ = 0, writeIndex_ = 0;  // taken modulo kEntries
    int64_t slotTotal_ = 0, outputTotal_ = 0;  // of every frame entered
    int64_t padding_ = 0;                      // zero bytes the flush put into slots
    bool crc_ = false;
    int32_t list_[1 + kListCapacity] = {};
};

}  // namespace mp3

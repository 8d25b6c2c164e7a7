/*
 * Turns two bit streams into finished frames. The caller writes each frame's header and side
 * information into side() and its main data into main(), then push() records the frame's sizes in
 * a 64-entry ring between readIndex_ and writeIndex_. releaseOne() takes the oldest entry, fills
 * in the CRC when enabled, and appends the side bytes and the slot's main-data bytes. release()
 * stops at the first frame whose slot is not yet filled, while flush() pads what is missing with
 * zeros.
 */
#include "frame_assembler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "crc.h"

namespace mp3 {

namespace {
constexpr int kMaxSideBytes = 4 + 2 + 32;  // header, CRC, two-channel side information
}

bool FrameAssembler::reset(bool crc) {
    // Buffers are allocated only when their capacity differs, so repeated resets reuse them.
    if (side_.capacityBits() != kSideStreamBits && !side_.allocate(kSideStreamBits)) return false;
    if (main_.capacityBits() != kMainStreamBits && !main_.allocate(kMainStreamBits)) return false;
    side_.clear();
    main_.clear();
    readIndex_ = writeIndex_ = 0;
    slotTotal_ = outputTotal_ = padding_ = 0;
    crc_ = crc;
    list_[0] = 0;
    return true;
}

void FrameAssembler::push(int32_t sideBits, int32_t slotBits) {
    assert(!full() && sideBits % 8 == 0 && slotBits % 8 == 0);
    Entry& e = entries_[writeIndex_ % kEntries];
    e.sideBytes = sideBits / 8;
    e.slotBytes = slotBits / 8;
    e.slotStart = slotTotal_;
    e.outputStart = outputTotal_;
    slotTotal_ += e.slotBytes;
    outputTotal_ += e.sideBytes + e.slotBytes;
    ++writeIndex_;
}

int64_t FrameAssembler::outputPositionOf(int64_t mainPos, int32_t nextSideBytes) const {
    for (uint32_t i = readIndex_; i != writeIndex_; ++i) {
        const Entry& e = entries_[i % kEntries];
        // Example: an entry with outputStart 1000, sideBytes 38 and slotStart 400 maps mainPos 450
        // to 1000 + 38 + 50 = 1088.
        if (mainPos >= e.slotStart && mainPos < e.slotStart + e.slotBytes)
            return e.outputStart + e.sideBytes + (mainPos - e.slotStart);
    }
    // In the slot of the frame not entered yet.
    return outputTotal_ + nextSideBytes + (mainPos - slotTotal_);
}

bool FrameAssembler::releaseOne(uint8_t* output, int32_t capacity, int32_t* outputBytes, bool padWithZeros) {
    const Entry& e = entries_[readIndex_ % kEntries];
    // Both checks come before anything is read, so a refused frame stays pending with its side
    // bytes intact.
    if (!padWithZeros && main_.bitsAvailable() < e.slotBytes * 8) return false;
    if (capacity - *outputBytes < e.sideBytes + e.slotBytes) return false;

    uint8_t* out = output + *outputBytes;
    uint8_t head[kMaxSideBytes];
    side_.readBytes(head, e.sideBytes);
    if (crc_) {
        // ISO/IEC 11172-3 2.4.3.1: over the last 16 header bits and the side information.
        uint16_t crc = crc16Update(kCrc16Init, head + 2, 2);
        crc = crc16Update(crc, head + 6, int32_t(e.sideBytes - 6));
        head[4] = uint8_t(crc >> 8);
        head[5] = uint8_t(crc);
    }
    std::memcpy(out, head, size_t(e.sideBytes));
    const int32_t present = std::min(e.slotBytes, main_.bitsAvailable() / 8);
    main_.readBytes(out + e.sideBytes, e.slotBytes);  // bytes not present read as zero
    padding_ += e.slotBytes - present;
    *outputBytes += e.sideBytes + e.slotBytes;
    // list_[0] is the count; frames past kListCapacity go unrecorded until clearFrameList().
    if (list_[0] < kListCapacity) list_[1 + list_[0]++] = e.sideBytes + e.slotBytes;
    ++readIndex_;
    return true;
}

void FrameAssembler::release(uint8_t* output, int32_t capacity, int32_t* outputBytes) {
    while (readIndex_ != writeIndex_ && releaseOne(output, capacity, outputBytes, false)) {
    }
}

bool FrameAssembler::flush(uint8_t* output, int32_t capacity, int32_t* outputBytes) {
    while (readIndex_ != writeIndex_)
        if (!releaseOne(output, capacity, outputBytes, true)) return false;
    // Main data written beyond the last slot has no frame to travel in.
    const int32_t left = main_.bitsAvailable() / 8;
    // The discarded bytes were counted by bitsWritten but fill no slot, so subtracting them keeps
    // mainPosition() equal to the total slot bytes entered.
    padding_ -= left;
    main_.skipBytes(left);
    return true;
}

}  // namespace mp3

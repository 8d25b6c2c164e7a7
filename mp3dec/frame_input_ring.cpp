/*
 * Fills and reads a power-of-two byte ring that stores only the read position and the held count;
 * the write position is their masked sum.
 */
#include "frame_input_ring.h"

#include <string.h>

namespace velmora::l3 {

uint32_t FrameInputRing::push(const uint8_t* data, uint32_t length) {
    if (data == nullptr) return 0;
    const uint32_t take = length < room() ? length : room();
    uint32_t tail = (head_ + held_) & mask_;
    // Copies up to the storage end, then the rest from index 0: with capacity 8, tail 7 and take
    // 4, one byte lands at 7 and three at 0.
    uint32_t first = capacity() - tail;
    if (first > take) first = take;
    memcpy(bytes_ + tail, data, first);
    memcpy(bytes_, data + first, take - first);
    held_ += take;
    return take;
}

void FrameInputRing::copyOut(uint32_t offset, uint32_t length, uint8_t* to) const {
    const uint32_t start = (head_ + offset) & mask_;
    uint32_t first = capacity() - start;
    if (first > length) first = length;
    memcpy(to, bytes_ + start, first);
    memcpy(to + first, bytes_, length - first);
}

void FrameInputRing::drop(uint32_t count) {
    if (count > held_) count = held_;
    head_ = (head_ + count) & mask_;
    held_ -= count;
}

}  // namespace velmora::l3

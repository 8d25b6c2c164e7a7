/*
 * Keeps a ring of 16-bit words that is written most significant bit first and read back in whole
 * bytes. writePos_ and readPos_ are bit positions that wrap at capacity_. available_ counts unread
 * bits and written_ counts all bits ever written. A write that does not fit is dropped whole and
 * sets overrun_.
 */
#include "bit_buffer.h"

#include <cassert>
#include <cstddef>

namespace mp3 {

// The capacity is rounded down to whole words, so 100 bits gives 6 words (96 bits). clear() runs
// first so that no old position points past the new words.
bool BitBuffer::allocate(int32_t capacityBits) {
    clear();
    try {
        words_.assign(size_t(capacityBits / 16), 0);
    } catch (...) {  // out of memory: no exception leaves the library
        words_.clear();
        capacity_ = 0;
        return false;
    }
    capacity_ = capacityBits / 16 * 16;
    return true;
}

// Callers pass at most 16 bits. A word is zeroed when writing to it starts, so bits left from the
// previous lap are not ORed in. Example: with 12 bits used and n = 8, the top 4 bits end the
// current word and the low 4 bits start the next one.
void BitBuffer::put(uint32_t value, int n) {
    int word = writePos_ >> 4;
    const int used = writePos_ & 15;
    const int room = 16 - used;
    if (used == 0) words_[word] = 0;
    if (n <= room) {
        words_[word] |= uint16_t(value << (room - n));
    } else {
        words_[word] |= uint16_t(value >> (n - room));
        if (++word == int(words_.size())) word = 0;
        words_[word] = uint16_t(value << (16 - (n - room)));
    }
    writePos_ += n;  // positions wrap by subtraction: n never exceeds the capacity
    if (writePos_ >= capacity_) writePos_ -= capacity_;
    available_ += n;
    written_ += n;
}

// The mask keeps bits above n out of the OR in put. Values longer than 16 bits go in two puts,
// high part first.
void BitBuffer::write(uint32_t value, int n) {
    assert(n >= 0 && n <= 32);
    if (n <= 0) return;
    if (capacity_ == 0) {
        overrun_ = true;
        return;
    }
    if (n > bitsFree()) {
        overrun_ = true;
        return;
    }
    if (n < 32) value &= (1u << n) - 1;
    if (n > 16) {
        put(value >> 16, n - 16);
        put(value & 0xFFFF, 16);
    } else {
        put(value, n);
    }
}

void BitBuffer::fill(bool one, int32_t n) {
    for (; n >= 16; n -= 16) write(one ? 0xFFFF : 0, 16);
    if (n > 0) write(one ? 0xFFFF : 0, n);
}

// The read position must be on a byte boundary. Bytes beyond the unread ones are returned as
// zeros. A byte comes from the high half of its word when bit 3 of the position is clear.
void BitBuffer::readBytes(uint8_t* out, int32_t count) {
    assert((readPos_ & 7) == 0);
    int32_t present = available_ / 8;
    if (present > count) present = count;
    for (int32_t i = present; i < count; ++i) out[i] = 0;
    count = present;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t w = words_[readPos_ >> 4];
        out[i] = (readPos_ & 8) ? uint8_t(w & 0xFF) : uint8_t(w >> 8);
        readPos_ += 8;
        if (readPos_ >= capacity_) readPos_ -= capacity_;
    }
    available_ -= count * 8;
}

// The count is capped at the whole unread bytes; a count of zero or less changes nothing.
void BitBuffer::skipBytes(int32_t count) {
    if (count > available_ / 8) count = available_ / 8;
    if (count <= 0) return;
    readPos_ = (readPos_ + 8 * count) % capacity_;
    available_ -= 8 * count;
}

void BitBuffer::clear() {
    writePos_ = readPos_ = available_ = 0;
    written_ = 0;
    overrun_ = false;
}

}  // namespace mp3

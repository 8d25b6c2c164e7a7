// The frame decoder's input: a power-of-two byte ring the feeder fills and the synchroniser
// reads from.
#pragma once
#include <stdint.h>

namespace velmora::l3 {

class FrameInputRing {
public:
    // `storage` holds `capacity` bytes (a power of two) and outlives the ring.
    FrameInputRing(uint8_t* storage, uint32_t capacity) : bytes_(storage), mask_(capacity - 1) {}

    uint32_t capacity() const { return mask_ + 1; }
    uint32_t held() const { return held_; }
    uint32_t room() const { return capacity() - held_; }
    void clear() { head_ = 0; held_ = 0; }

    // Takes as many bytes as fit; returns the count taken.
    uint32_t push(const uint8_t* data, uint32_t length);
    // Byte `offset` positions after the read position; the caller keeps offset < held().
    uint8_t at(uint32_t offset) const { return bytes_[(head_ + offset) & mask_]; }
    uint32_t word32(uint32_t offset) const {
        return (uint32_t(at(offset)) << 24) | (uint32_t(at(offset + 1)) << 16) | (uint32_t(at(offset + 2)) << 8) |
               uint32_t(at(offset + 3));
    }
    // Copies `length` bytes from `offset` on; the caller keeps offset + length <= held().
    void copyOut(uint32_t offset, uint32_t length, uint8_t* to) const;
    void drop(uint32_t count);

private:
    uint8_t* bytes_;
    uint32_t mask_;
    uint32_t head_ = 0;
    uint32_t held_ = 0;
};

}  // namespace velmora::l3

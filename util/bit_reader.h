// Most-significant-bit-first reader over a byte range: the one bit reader of the project (Layer III
// main data and side information, the spatial side information). Reads past the end yield zero
// bits, so a corrupt length can never make it touch memory outside the range; overrun() tells a
// reader that needs to know whether it ran dry.
#pragma once
#include <stdint.h>
#include <string.h>

namespace velmora {

class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* data, int32_t bytes) { reset(data, bytes); }

    void reset(const uint8_t* data, int32_t bytes) {
        data_ = data;
        size_ = bytes > 0 ? bytes : 0;
        next_ = 0;
        cache_ = 0;
        count_ = 0;
        refill();
    }
    // Moves to bit `position` from the start (at or past the end, only zeros follow).
    void seek(int32_t position) {
        if (position < 0) position = 0;
        next_ = position >> 3;
        cache_ = 0;
        count_ = 0;
        refill();
        skip(position & 7);
    }
    // Bits consumed since the start.
    int32_t position() const { return next_ * 8 - count_; }
    // Bits in the range.
    int32_t size() const { return size_ * 8; }
    // True once more bits were read than the range holds (the surplus read as zeros).
    bool overrun() const { return position() > size(); }

    // Keeps at least 57 bits in the cache.
    void refill() {
        if (size_ - next_ >= 8) {
            uint64_t v;
            memcpy(&v, data_ + next_, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            v = __builtin_bswap64(v);  // the stream is big-endian
#endif
            cache_ |= v >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const uint64_t byte = next_ < size_ ? data_[next_] : 0;
            ++next_;
            cache_ |= byte << (56 - count_);
            count_ += 8;
        }
    }
    // n in 1..32; needs refill() to have left n bits.
    uint32_t peek(int n) const { return uint32_t(cache_ >> (64 - n)); }
    void skip(int n) {
        cache_ <<= n;
        count_ -= n;
    }
    // Reads n bits (0..32), refilling as needed.
    uint32_t read(int n) {
        if (n <= 0) return 0;
        if (count_ < n) refill();
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    uint32_t readBit() { return read(1); }

private:
    const uint8_t* data_ = nullptr;
    int32_t size_ = 0;
    int32_t next_ = 0;  // next byte to load; may run past size_, which loads zeros
    uint64_t cache_ = 0;
    int count_ = 0;
};

}  // namespace velmora

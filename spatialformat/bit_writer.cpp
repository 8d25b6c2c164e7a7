/*
 * Writes bits most significant first into a fixed buffer. When the whole value fits it writes
 * whole runs per byte; otherwise it writes bit by bit, marks the overflow and keeps counting.
 * flush pads to a byte and returns the byte count, or -1.
 */
#include "bit_writer.h"

namespace velmora {

void BitWriter::writeBits(uint32_t value, int n) {
    if (bits_ + n <= int64_t(kCapacityBytes) * 8) {
        // Whole runs of the current byte at a time.
        while (n > 0) {
            const int64_t byte = bits_ >> 3;
            const int room = 8 - int(bits_ & 7);
            const int take = n < room ? n : room;
            const uint32_t run = (value >> (n - take)) & ((1u << take) - 1u);
            // A byte is zeroed when its first bit is written, so stale data from before a reset
            // never leaks in.
            if (room == 8) buffer_[byte] = 0;
            buffer_[byte] = uint8_t(buffer_[byte] | (run << (room - take)));
            bits_ += take;
            n -= take;
        }
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        if (bits_ >= int64_t(kCapacityBytes) * 8) {
            overflow_ = true;
            // Bits that did not fit still count, so bitCount reports the full length.
            bits_ += i + 1;
            return;
        }
        const int64_t byte = bits_ >> 3;
        const int shift = 7 - int(bits_ & 7);
        if (shift == 7) buffer_[byte] = 0;
        buffer_[byte] = uint8_t(buffer_[byte] | (((value >> i) & 1u) << shift));
        ++bits_;
    }
}

int32_t BitWriter::flush() {
    const int pad = int((8 - (bits_ & 7)) & 7);
    putBits(0, pad);
    if (overflow_ || bits_ > int64_t(kCapacityBytes) * 8) return -1;
    return int32_t(bits_ >> 3);
}

}  // namespace velmora

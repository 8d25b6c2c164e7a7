// The writer's bit streams: a ring of 16-bit words filled most significant bit first and read
// back byte by byte once whole bytes are present.
#pragma once
#include <stdint.h>

#include <vector>

namespace mp3 {

class BitBuffer {
public:
    BitBuffer() = default;
    // capacityBits: a multiple of 16. Storage is allocated here, never while writing; returns
    // false when memory runs out.
    bool allocate(int32_t capacityBits);
    explicit BitBuffer(int32_t capacityBits) { allocate(capacityBits); }

    // Appends the n low bits of value (0 <= n <= 32). A write that would overrun the unread
    // data is dropped whole and marks the buffer as overrun.
    void write(uint32_t value, int n);
    // Appends n bits all zero or all one.
    void fill(bool one, int32_t n);
    // Takes count bytes from the front; bytes not (wholly) present read as zero.
    void readBytes(uint8_t* out, int32_t count);

    // Drops count whole bytes from the front.
    void skipBytes(int32_t count);

    int32_t capacityBits() const { return capacity_; }
    int32_t bitsAvailable() const { return available_; }
    // One word stays unused so that the writer never clears a word the reader has not finished.
    int32_t bitsFree() const { return capacity_ > 16 ? capacity_ - 16 - available_ : 0; }
    int64_t bitsWritten() const { return written_; }   // since the last clear()
    bool overrun() const { return overrun_; }
    void clear();  // empties the buffer and restarts bitsWritten()

private:
    void put(uint32_t value, int n);  // n <= 16, space checked

    std::vector<uint16_t> words_;
    int32_t capacity_ = 0;
    int32_t writePos_ = 0;   // bit position in the ring
    int32_t readPos_ = 0;
    int32_t available_ = 0;
    int64_t written_ = 0;
    bool overrun_ = false;
};

}  // namespace mp3

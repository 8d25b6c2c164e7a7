// Most-significant-bit-first writer of the side-information payload into a 1024-byte buffer.
// A counting writer only adds up bit lengths, for the encoder's cost comparisons.
#pragma once
#include <cstdint>

namespace velmora {

class BitWriter {
public:
    static constexpr int kCapacityBytes = 1024;
    enum Mode { kWrite, kCountOnly };

    explicit BitWriter(Mode mode = kWrite) : counting_(mode == kCountOnly) {}
    void reset() {
        bits_ = 0;
        overflow_ = false;
    }
    // Appends the n low bits of value (n = 0 ... 32), most significant first. Inline for the
    // counting writer: the payload writer prices each coding alternative by writing it.
    void putBits(uint32_t value, int n) {
        if (n <= 0) return;
        if (counting_) {
            bits_ += n;
            return;
        }
        writeBits(value, n);
    }
    // Pads with 0 bits to a byte boundary; the byte count, or -1 when more than the buffer was written.
    int32_t flush();
    int64_t bitCount() const { return bits_; }
    bool overflowed() const { return overflow_; }
    const uint8_t* data() const { return buffer_; }

private:
    void writeBits(uint32_t value, int n);

    bool counting_;
    bool overflow_ = false;
    int64_t bits_ = 0;
    uint8_t buffer_[kCapacityBytes];  // bytes are cleared as the writer reaches them
};

}  // namespace velmora

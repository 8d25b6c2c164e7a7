// Most-significant-bit-first reader over a byte string; reading past the end sets a failure flag
// and yields zeros. Header-only, shared with the decoder sources.
#pragma once
#include <cstdint>

namespace velmora {

class BitReader {
public:
    BitReader(const uint8_t* bytes, int32_t count) : bytes_(bytes), bits_(count > 0 ? int64_t(count) * 8 : 0) {}
    // The next n bits (n = 0 ... 32) as an unsigned number.
    uint32_t getBits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | getBit();
        return v;
    }
    uint32_t getBit() {
        if (pos_ >= bits_) {
            failed_ = true;
            return 0;
        }
        uint32_t bit = (bytes_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
        ++pos_;
        return bit;
    }
    bool failed() const { return failed_; }
    int64_t position() const { return pos_; }
    int64_t size() const { return bits_; }

private:
    const uint8_t* bytes_;
    int64_t bits_;
    int64_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace velmora

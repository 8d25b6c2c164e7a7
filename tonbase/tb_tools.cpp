#include "tb_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool validIntegerWidth(int32_t bytes) { return bytes >= 1 && bytes <= 8; }

// The sample's bytes placed in the top of a 64-bit word, so every width shares one scale.
int64_t loadTopAligned(const uint8_t* p, int32_t bytes, bool bigEndian) {
    uint64_t v = 0;
    for (int32_t k = 0; k < bytes; ++k) {
        const uint8_t b = bigEndian ? p[k] : p[bytes - 1 - k];
        v = (v << 8) | b;
    }
    return int64_t(v << (8 * (8 - bytes)));
}

void storeTopAligned(uint8_t* p, int64_t value, int32_t bytes, bool bigEndian) {
    uint64_t v = uint64_t(value) >> (8 * (8 - bytes));
    for (int32_t k = 0; k < bytes; ++k) {
        const uint8_t b = uint8_t(v >> (8 * k));
        if (bigEndian) {
            p[bytes - 1 - k] = b;
        } else {
            p[k] = b;
        }
    }
}

// 2^-63: the weight of the least significant bit of a top-aligned 64-bit sample.
constexpr double kTopAlignedScale = 1.0 / 9223372036854775808.0;

}  // namespace

bool TBByteSwapToolGeneric::Swap(void* buffer, size_t samples, int32_t bytesPerSample) const {
    if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 3 && bytesPerSample != 4 &&
        bytesPerSample != 8) {
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < samples; ++i, p += bytesPerSample) std::reverse(p, p + bytesPerSample);
    return true;
}

bool TBINT2FLOATGeneric::Convert(const void* source, void* destination, int32_t sourceBytes,
                                 int32_t destinationBytes, size_t samples) const {
    if (!validIntegerWidth(sourceBytes) || (destinationBytes != 4 && destinationBytes != 8)) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    const bool be = integerBigEndian();
    if (destinationBytes == 4 && sourceBytes == 2 && !be) {
        // Little-endian 16-bit, every WAV file's common case, without the byte loop: v / 32768 is
        // exact in float, so these are the general path's values.
        auto* out = static_cast<float*>(destination);
        for (size_t i = 0; i < samples; ++i) {
            const int16_t v = int16_t(uint16_t(in[2 * i]) | uint16_t(in[2 * i + 1] << 8));
            out[i] = float(v) * (1.0f / 32768.0f);
        }
        return true;
    }
    if (destinationBytes == 4) {
        auto* out = static_cast<float*>(destination);
        for (size_t i = 0; i < samples; ++i, in += sourceBytes)
            out[i] = float(double(loadTopAligned(in, sourceBytes, be)) * kTopAlignedScale);
    } else {
        auto* out = static_cast<double*>(destination);
        for (size_t i = 0; i < samples; ++i, in += sourceBytes)
            out[i] = double(loadTopAligned(in, sourceBytes, be)) * kTopAlignedScale;
    }
    return true;
}

namespace {

// Full scale 1.0 maps to 2^(bits-1); out-of-range values clip to the extreme codes.
struct Quantiser {
    explicit Quantiser(int32_t bytes)
        : scale(std::ldexp(1.0, 8 * bytes - 1)),
          maxCode(int64_t((uint64_t(1) << (8 * bytes - 1)) - 1)),
          minCode(-maxCode - 1) {}
    int64_t operator()(double x) const {
        if (std::isnan(x)) return 0;
        const double v = std::round(x * scale);
        if (v >= scale) return maxCode;
        if (v < -scale) return minCode;
        return int64_t(v);
    }
    double scale;
    int64_t maxCode;
    int64_t minCode;
};

// Float to little-endian 16-bit, the common case of every decoder writing a WAV file: the same
// values as the general path (round half away from zero, clamped, NaN as 0) without a library call
// per sample. x * 32768 and +-0.5 are exact in double for every float x in range, so truncating
// v +- 0.5 rounds exactly as std::round does.
void floatToLittleEndian16(const float* in, uint8_t* out, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        double v = double(in[i]) * 32768.0;
        int32_t code = 0;
        if (v == v) {
            v = v > 40000.0 ? 40000.0 : v < -40000.0 ? -40000.0 : v;
            code = int32_t(v >= 0.0 ? v + 0.5 : v - 0.5);
            code = code > 32767 ? 32767 : code < -32768 ? -32768 : code;
        }
        out[2 * i] = uint8_t(code & 0xFF);
        out[2 * i + 1] = uint8_t((code >> 8) & 0xFF);
    }
}

}  // namespace

bool TBFLOAT2INTGeneric::Convert(const void* source, void* destination, int32_t sourceBytes,
                                 int32_t destinationBytes, size_t samples) const {
    if ((sourceBytes != 4 && sourceBytes != 8) || !validIntegerWidth(destinationBytes)) return false;
    auto* out = static_cast<uint8_t*>(destination);
    const bool be = integerBigEndian();
    if (sourceBytes == 4 && destinationBytes == 2 && !be) {
        floatToLittleEndian16(static_cast<const float*>(source), out, samples);
        return true;
    }
    const int shift = 8 * (8 - destinationBytes);
    const Quantiser quantise(destinationBytes);
    for (size_t i = 0; i < samples; ++i, out += destinationBytes) {
        const double x = sourceBytes == 4 ? double(static_cast<const float*>(source)[i])
                                          : static_cast<const double*>(source)[i];
        storeTopAligned(out, int64_t(uint64_t(quantise(x)) << shift), destinationBytes, be);
    }
    return true;
}

bool TBINT2INTGeneric::Convert(const void* source, void* destination, int32_t sourceBytes, int32_t destinationBytes,
                               size_t samples) const {
    if (!validIntegerWidth(sourceBytes) || !validIntegerWidth(destinationBytes)) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const bool be = integerBigEndian();
    for (size_t i = 0; i < samples; ++i, in += sourceBytes, out += destinationBytes)
        storeTopAligned(out, loadTopAligned(in, sourceBytes, be), destinationBytes, be);
    return true;
}

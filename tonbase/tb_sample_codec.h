// Between stored sample bytes and floats at full scale +-1.0, for the file handlers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tb_tools.h"

// How a file stores its samples (little-endian).
struct TBSampleLayout {
    bool isFloat = false;
    uint32_t bits = 16;
    bool unsignedBytes = false;  // 8-bit integers with 128 as silence, as WAV stores them

    bool IsSupported() const {
        return isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64);
    }
    uint32_t Bytes() const { return bits / 8; }
};

class TBSampleCodec {
public:
    // Decodes `samples` stored samples; 8-bit unsigned input is re-based in `raw` itself.
    // False (nothing written) for an unsupported layout.
    static bool Decode(uint8_t* raw, float* destination, size_t samples, const TBSampleLayout& layout,
                       const TBDatatypeConversionTool& int2float);
    static bool Decode(uint8_t* raw, double* destination, size_t samples, const TBSampleLayout& layout,
                       const TBDatatypeConversionTool& int2float);
    // Encodes `samples` floats; integers are rounded and clipped by `float2int`.
    static bool Encode(const float* source, uint8_t* raw, size_t samples, const TBSampleLayout& layout,
                       const TBDatatypeConversionTool& float2int);
};

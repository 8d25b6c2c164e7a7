/*
 * Converts between stored samples and floating-point buffers. Integer layouts go through the
 * caller's conversion tool, with 8-bit unsigned bytes shifted by 128 around it. IEEE layouts are
 * copied value by value with memcpy. One template serves both Decode outputs.
 */
#include "tb_sample_codec.h"

#include <cstring>

namespace {

template <typename Sample>
bool decode(uint8_t* raw, Sample* destination, size_t samples, const TBSampleLayout& layout,
            const TBDatatypeConversionTool& int2float) {
    if (!layout.IsSupported()) return false;
    if (!layout.isFloat) {
        // Subtracting 128 wraps unsigned silence to signed zero: 0x80 becomes 0x00 and 0x00
        // becomes 0x80 (-128). The caller's buffer is changed.
        if (layout.bits == 8 && layout.unsignedBytes)
            for (size_t i = 0; i < samples; ++i) raw[i] = uint8_t(raw[i] - 128);
        return int2float.Convert(raw, destination, int32_t(layout.Bytes()), int32_t(sizeof(Sample)), samples);
    }
    // IEEE floats are stored little-endian, as every host of this library keeps them.
    if (layout.bits == 32) {
        for (size_t i = 0; i < samples; ++i) {
            float v;
            // memcpy reads from the byte buffer without an aligned or type-punned load.
            std::memcpy(&v, raw + 4 * i, 4);
            destination[i] = Sample(v);
        }
    } else {
        for (size_t i = 0; i < samples; ++i) {
            double v;
            std::memcpy(&v, raw + 8 * i, 8);
            destination[i] = Sample(v);
        }
    }
    return true;
}

}  // namespace

bool TBSampleCodec::Decode(uint8_t* raw, float* destination, size_t samples, const TBSampleLayout& layout,
                           const TBDatatypeConversionTool& int2float) {
    return decode(raw, destination, samples, layout, int2float);
}

bool TBSampleCodec::Decode(uint8_t* raw, double* destination, size_t samples, const TBSampleLayout& layout,
                           const TBDatatypeConversionTool& int2float) {
    return decode(raw, destination, samples, layout, int2float);
}

bool TBSampleCodec::Encode(const float* source, uint8_t* raw, size_t samples, const TBSampleLayout& layout,
                           const TBDatatypeConversionTool& float2int) {
    if (!layout.IsSupported()) return false;
    if (!layout.isFloat) {
        if (!float2int.Convert(source, raw, 4, int32_t(layout.Bytes()), samples)) return false;
        // The tool has already written signed codes, so re-basing afterwards stores signed 0 as
        // 128.
        if (layout.bits == 8 && layout.unsignedBytes)
            for (size_t i = 0; i < samples; ++i) raw[i] = uint8_t(raw[i] + 128);
    } else if (layout.bits == 32) {
        // Float input already has the 32-bit stored form, so it is copied as one block.
        std::memcpy(raw, source, samples * 4);
    } else {
        for (size_t i = 0; i < samples; ++i) {
            const double v = source[i];
            std::memcpy(raw + 8 * i, &v, 8);
        }
    }
    return true;
}

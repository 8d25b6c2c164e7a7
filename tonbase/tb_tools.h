// Sample-format tools handed out by the tool manager: byte swapping and the
// integer/float conversions between file samples and the caller's buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tb_interfaces.h"

class TBTool : public TBInterfaceAccess {};

// Reverses the bytes of each sample in place.
class TBByteSwapToolGeneric : public TBTool {
public:
    // False for a width other than 1, 2, 3, 4 or 8 bytes (the buffer is left alone).
    bool Swap(void* buffer, size_t samples, int32_t bytesPerSample) const;
};

// Copies text to the library's debug output.
class TBProtocolTool : public TBTool {
public:
    void Write(const TBString& text) const { TBDebugPrint(text); }
};

// Byte orders a conversion tool starts with. The integer side of a conversion is
// stored in the source order; bytes are reversed against the host when the two differ.
class TBDatatypeConversionToolInit {
public:
    bool sourceBigEndian = false;
    bool hostBigEndian = false;
};

class TBDatatypeConversionTool : public TBTool {
public:
    explicit TBDatatypeConversionTool(const TBDatatypeConversionToolInit& init)
        : sourceBigEndian_(init.sourceBigEndian), hostBigEndian_(init.hostBigEndian) {}
    void SetByteOrder(bool sourceBigEndian, bool hostBigEndian) {
        sourceBigEndian_ = sourceBigEndian;
        hostBigEndian_ = hostBigEndian;
    }
    void SetSampleCount(uint32_t samples) { sampleCount_ = samples; }
    uint32_t GetSampleCount() const { return sampleCount_; }
    // Converts GetSampleCount() samples.
    bool Convert(const void* source, void* destination, int32_t sourceBytes, int32_t destinationBytes) const {
        return Convert(source, destination, sourceBytes, destinationBytes, sampleCount_);
    }
    // Converts `samples` samples; false (nothing written) for widths the tool does not handle.
    virtual bool Convert(const void* source, void* destination, int32_t sourceBytes, int32_t destinationBytes,
                         size_t samples) const = 0;

protected:
    // The integer side is read and written in this order, independent of the machine.
    bool integerBigEndian() const { return sourceBigEndian_; }
    bool swapped() const { return sourceBigEndian_ != hostBigEndian_; }

private:
    bool sourceBigEndian_;
    bool hostBigEndian_;
    uint32_t sampleCount_ = 0;
};

// Signed integers of 1..8 bytes to float (4 bytes) or double (8 bytes): a w-bit
// value v becomes v / 2^(w-1), so full scale is +-1.0.
class TBINT2FLOATGeneric : public TBDatatypeConversionTool {
public:
    using TBDatatypeConversionTool::TBDatatypeConversionTool;
    using TBDatatypeConversionTool::Convert;
    bool Convert(const void* source, void* destination, int32_t sourceBytes, int32_t destinationBytes,
                 size_t samples) const override;
};

// Float or double at full scale +-1.0 to signed integers of 1..8 bytes, rounded to
// nearest (halves away from zero) and clipped; not-a-number becomes 0.
class TBFLOAT2INTGeneric : public TBDatatypeConversionTool {
public:
    using TBDatatypeConversionTool::TBDatatypeConversionTool;
    using TBDatatypeConversionTool::Convert;
    bool Convert(const void* source, void* destination, int32_t sourceBytes, int32_t destinationBytes,
                 size_t samples) const override;
};

// Signed integers of 1..8 bytes to another width, keeping the most significant bits.
class TBINT2INTGeneric : public TBDatatypeConversionTool {
public:
    using TBDatatypeConversionTool::TBDatatypeConversionTool;
    using TBDatatypeConversionTool::Convert;
    bool Convert(const void* source, void* destination, int32_t sourceBytes, int32_t destinationBytes,
                 size_t samples) const override;
};

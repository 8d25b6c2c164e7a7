// MPEG-1/2 Layer III frame decoder: input ring, synchronisation, one frame of PCM per call
// together with that frame's ancillary bytes. Reached by the decoder handle through a
// tagged object handle (tag "sir\0").
#pragma once
#include <stdint.h>

#include "status_codes.h"

namespace velmora {

// What the decoder learnt about the last frame it decoded.
struct FrameInfo {
    int32_t bitrate = 0;          // bit/s
    int32_t sampleRate = 0;       // Hz
    int32_t channels = 0;         // 1 or 2 (1 when the one-channel switch is on)
    int32_t outputSampleRate = 0; // sample rate shifted by the rate reduction
    int32_t outputBits = 16;      // 8 or 16, integer entry only
    int32_t samplesPerFrame = 0;  // 1152 (MPEG-1) or 576 (lower sampling rates)
    bool crcError = false;
    bool mainDataMissing = false;
};

// Abstract interface, in slot order after the destructor.
class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;
    // Drops the input, the bit reservoir and the synchronisation state.
    virtual uint32_t reset() = 0;
    // Decodes one frame into float PCM (full scale +-1.0, interleaved). Capacity and the produced
    // count are in bytes. The ancillary buffer receives the ancillary bytes that became known with
    // this call (see ancillaryCapacity()). The three trailing values are passed as 0.
    virtual uint32_t decodeFloat(float* out, uint32_t capacityBytes, uint32_t* producedBytes,
                                 uint8_t* ancillary, uint32_t* ancillaryBytes,
                                 int32_t reserved1, int32_t reserved2, int32_t reserved3) = 0;
    // The same with 16-bit (or 8-bit) integer output.
    virtual uint32_t decodeInteger(void* out, uint32_t capacityBytes, uint32_t* producedBytes,
                                   uint8_t* ancillary, uint32_t* ancillaryBytes,
                                   int32_t reserved1, int32_t reserved2, int32_t reserved3) = 0;
    // True once the feeder reported its end and every held byte has been consumed.
    virtual bool inputExhausted() const = 0;
    // Offers bytes to the input ring; returns how many were taken (the ring may be full).
    virtual uint32_t feed(const uint8_t* bytes, uint32_t length) = 0;
    // No more bytes will come.
    virtual void endOfInput() = 0;
    // The ancillary bytes still held when the stream ended ("sync eof"): the last frame's.
    virtual uint32_t takeRemainingAncillary(uint8_t* ancillary, uint32_t capacity) = 0;
    virtual const FrameInfo& lastFrame() const = 0;
    // Size an ancillary buffer must have to receive any frame's ancillary bytes.
    static constexpr uint32_t ancillaryCapacity() { return kAncillaryCapacity; }
    // A frame's ancillary bytes lie between the end of its audio data and the next frame's main
    // data: at most the reservoir reach (511 bytes) plus the largest frame (1441 bytes).
    static constexpr uint32_t kAncillaryCapacity = 2048;
};

struct FrameDecoderOptions {
    int32_t rateReduction = 0;  // 0 full, 1 half, 2 quarter
    int32_t monoOutput = 0;     // one-channel output switch
    int32_t eightBitOutput = 0; // integer entry: 8-bit instead of 16-bit
};

// Creates a frame decoder with an input ring of `ringBytes` (a power of two, at least 2048).
// Returns 0 and the decoder, 0xC0000001 for a null `out`, 0xC0000002 when memory is short,
// 0xC1010003 for a ring size that is not a power of two of at least 2048 bytes.
uint32_t createFrameDecoder(FrameDecoder** out, const FrameDecoderOptions& options, uint32_t ringBytes = 8192);

}  // namespace velmora

/*
 * Sizes the share of a granule's bit budget that goes to ancillary bytes and a SyncMarker, and
 * builds the framed ancillary bytes and the ten marker bytes.
 */
#include "ancillary.h"

#include <cstring>

#include "crc.h"

namespace mp3 {

// Example: with 800 bits of capacity and 50 bytes, raw mode takes 400 bits and framed mode takes
// 424. A marker adds 80, giving 504, and two granules per frame take 252 each. Any other mode
// takes the whole capacity.
int32_t ancillaryShare(int32_t capacityBits, int ancillaryMode, int32_t count, int32_t markerRequest,
                       int granulesPerFrame) {
    int32_t bits = 0;
    if (count > 0) {
        if (ancillaryMode == kAncillaryRaw)
            bits = count >= capacityBits / 8 ? capacityBits : count * 8;
        else if (ancillaryMode == kAncillaryFramed)
            bits = count >= (capacityBits - 24) / 8 ? capacityBits : count * 8 + 24;
        else
            bits = capacityBits;
    }
    if (markerRequest > 0) bits += kMarkerBits;
    return granulesPerFrame > 0 ? bits / granulesPerFrame : bits;
}

// The sum covers the start byte, the length byte and the payload, and only its low 8 bits are
// kept.
int32_t frameAncillary(const uint8_t* payload, int32_t payloadCount, uint8_t* out) {
    out[0] = kFramingStart;
    out[1] = uint8_t(payloadCount + kFramingOverheadBytes);
    std::memcpy(out + 2, payload, size_t(payloadCount));
    uint32_t sum = 0;
    for (int32_t i = 0; i < payloadCount + 2; ++i) sum += out[i];
    out[payloadCount + 2] = uint8_t(sum);
    return payloadCount + kFramingOverheadBytes;
}

void makeSyncMarker(uint8_t out[kMarkerBytes]) {
    static constexpr uint8_t kBody[kMarkerBytes - 1] = {0xB4, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    std::memcpy(out, kBody, sizeof kBody);
    out[kMarkerBytes - 1] = crc8(kBody, sizeof kBody);
}

}  // namespace mp3

// The ancillary-data area at the end of a frame's main data: how many bits a granule reserves
// for it, and the optional framing of mode 1.
#pragma once
#include <stdint.h>

namespace mp3 {

constexpr int kAncillaryRaw = 0;
constexpr int kAncillaryFramed = 1;
constexpr int kMarkerBytes = 10;
constexpr int kMarkerBits = 8 * kMarkerBytes;
constexpr int kFramingOverheadBytes = 3;  // 0xA5, the length byte, the 8-bit sum
constexpr uint8_t kFramingStart = 0xA5;

// Bits granule reserves out of its budget for the ancillary bytes of its frame and for a
// requested SyncMarker. count: the bytes stored with the granule (<= 0: none).
int32_t ancillaryShare(int32_t capacityBits, int ancillaryMode, int32_t count, int32_t markerRequest,
                       int granulesPerFrame);

// AncillaryFraming: 0xA5, the framed length (payload + 3), the payload, and the 8-bit sum of all
// bytes before it. out must hold payloadCount + 3 bytes; returns that length.
int32_t frameAncillary(const uint8_t* payload, int32_t payloadCount, uint8_t* out);

// The ten bytes of a SyncMarker, the last being the CRC-8 of the other nine.
void makeSyncMarker(uint8_t out[kMarkerBytes]);

}  // namespace mp3

// Finds the side-information packet in one frame's ancillary bytes: a byte-wise search for the
// sync 0xCF3, the 8-bit length and the CRC-12 of the payload; the first candidate whose CRC holds
// wins. The bytes around it are the stream's ordinary ancillary data and go back unchanged.
#pragma once
#include <cstdint>

namespace velmora {

struct LocatedPacket {
    int32_t start = 0;         // offset of the sync byte in the ancillary bytes
    int32_t length = 0;        // packet bytes, header included
    const uint8_t* payload = nullptr;
    int32_t payloadBytes = 0;
};

// True with the packet when one is found. Fewer than 5 ancillary bytes never hold one (a packet
// without payload carries nothing).
bool locateSpatialPacket(const uint8_t* ancillary, int32_t bytes, LocatedPacket& out);

// The ancillary bytes without the packet (those before it, then those after it) into `rest`
// (room for `bytes`); their count.
int32_t ancillaryWithoutPacket(const uint8_t* ancillary, int32_t bytes, const LocatedPacket& packet, uint8_t* rest);

}  // namespace velmora

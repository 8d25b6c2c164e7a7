/*
 * Scans a frame's ancillary bytes for the first offset that starts a valid spatial packet, and can
 * return the ancillary bytes with that packet cut out. A candidate must match the sync byte and
 * the sync nibble of the next byte, declare a length that covers at least the header and fits in
 * the bytes left, and carry a CRC-12 that matches its payload. The LocatedPacket filled by
 * locateSpatialPacket is what ancillaryWithoutPacket removes.
 */
#include "packet_locator.h"

#include <cstring>

#include "spatial_packet.h"

namespace velmora {

namespace {
constexpr uint8_t kSyncByte = 0xCF;
constexpr uint8_t kSyncNibble = 0x30;
// Candidates start only at offsets with at least this many bytes left, which is the header plus
// one payload byte.
constexpr int32_t kMinimumAncillary = kSpatialPacketHeaderBytes + 1;
}  // namespace

bool locateSpatialPacket(const uint8_t* ancillary, int32_t bytes, LocatedPacket& out) {
    out = LocatedPacket{};
    if (ancillary == nullptr || bytes < kMinimumAncillary) return false;
    for (int32_t i = 0; i + kMinimumAncillary <= bytes; ++i) {
        if (ancillary[i] != kSyncByte || (ancillary[i + 1] & 0xF0) != kSyncNibble) continue;
        // The length is the 8 bits after the sync nibble, split across two bytes. For example,
        // bytes 0x31 and 0x20 give length 0x12 = 18.
        const int32_t length = ((ancillary[i + 1] & 0x0F) << 4) | (ancillary[i + 2] >> 4);
        if (length < kSpatialPacketHeaderBytes || length > bytes - i) continue;
        const uint16_t crc = uint16_t(((ancillary[i + 2] & 0x0F) << 8) | ancillary[i + 3]);
        const uint8_t* payload = ancillary + i + kSpatialPacketHeaderBytes;
        // A CRC mismatch rejects only this offset, and the scan moves on by one byte, so a sync
        // pattern inside other data does not end the search.
        if (spatialCrc12(payload, length - kSpatialPacketHeaderBytes) != crc) continue;
        out.start = i;
        out.length = length;
        out.payload = payload;
        out.payloadBytes = length - kSpatialPacketHeaderBytes;
        return true;
    }
    return false;
}

int32_t ancillaryWithoutPacket(const uint8_t* ancillary, int32_t bytes, const LocatedPacket& packet, uint8_t* rest) {
    if (ancillary == nullptr || rest == nullptr || bytes <= 0) return 0;
    // A packet that was not found, or that does not fit inside the given bytes, is treated as
    // absent, and every byte is kept as ordinary ancillary data.
    if (packet.length <= 0 || packet.start < 0 || packet.start + packet.length > bytes) {
        std::memmove(rest, ancillary, size_t(bytes));
        return bytes;
    }
    const int32_t after = bytes - packet.start - packet.length;
    std::memmove(rest, ancillary, size_t(packet.start));
    std::memmove(rest + packet.start, ancillary + packet.start + packet.length, size_t(after));
    return packet.start + after;
}

}  // namespace velmora

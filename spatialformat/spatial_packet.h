// The side-information packet that travels in each MP3 frame's ancillary data:
// sync 0xCF3, 8-bit length (payload + 4), CRC-12 of the payload, then the payload.
#pragma once
#include <stdint.h>

constexpr int32_t kSpatialPacketHeaderBytes = 4;
constexpr int32_t kSpatialPacketMaxBytes = 89;  // the ancillary reserve of one 1152-sample frame
// The largest payload the analyser writes (bccencProcessFrame's payload buffer must hold it).
constexpr int32_t kSpatialPayloadMaxBytes = kSpatialPacketMaxBytes - kSpatialPacketHeaderBytes;

// Writes the packet header and copies the payload; packetBytes = payloadBytes + 4.
// Returns 1, or 0 when the packet would not fit its 8-bit length field.
int wrapPacket(const uint8_t* payload, int32_t payloadBytes, uint8_t* packet, int32_t* packetBytes);
// CRC-12, generator 0x80F, register starting at 0xFFF, most significant bit first.
uint16_t spatialCrc12(const uint8_t* bytes, int32_t count);

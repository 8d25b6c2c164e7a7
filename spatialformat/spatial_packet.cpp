/*
 * Computes the CRC-12 that protects spatial payloads and wraps a payload into a packet behind a
 * sync, length and CRC header. The CRC runs a byte at a time through a 256-entry table built at
 * compile time. wrapPacket computes it over the payload alone, not over the header it writes.
 */
#include "spatial_packet.h"

#include <array>
#include <cstring>

namespace {

constexpr uint16_t kCrcPolynomial = 0x80F;  // x^12 + x^11 + x^3 + x^2 + x + 1
constexpr uint16_t kCrcInitial = 0xFFF;
constexpr int32_t kMaxPacketBytes = 255;    // the length field has 8 bits

constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // The byte is placed in the top 8 bits of the 12-bit register with the rest zero, then
        // shifted out through the generator, so each entry is that byte's contribution to the
        // register.
        uint16_t reg = uint16_t(i << 4);
        for (int bit = 0; bit < 8; ++bit)
            reg = uint16_t(((reg & 0x800) ? (reg << 1) ^ kCrcPolynomial : (reg << 1)) & 0xFFF);
        table[size_t(i)] = reg;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

}  // namespace

uint16_t spatialCrc12(const uint8_t* bytes, int32_t count) {
    uint16_t crc = kCrcInitial;
    for (int32_t i = 0; i < count; ++i)
        crc = uint16_t(((crc << 8) & 0xF00) ^ kCrcTable[size_t(((crc >> 4) ^ bytes[i]) & 0xFF)]);
    return crc;
}

int wrapPacket(const uint8_t* payload, int32_t payloadBytes, uint8_t* packet, int32_t* packetBytes) {
    if (packetBytes) *packetBytes = 0;
    // When packetBytes is given, it reads zero after every failure. An empty payload may come with
    // a null pointer.
    if (!packet || !packetBytes || payloadBytes < 0 || (payloadBytes > 0 && !payload)) return 0;
    const int32_t length = payloadBytes + kSpatialPacketHeaderBytes;
    // At most 251 payload bytes fit, since header plus payload must fit the 8-bit length.
    if (length > kMaxPacketBytes) return 0;
    const uint16_t crc = spatialCrc12(payload, payloadBytes);
    // Sync 0xCF3, then the 8-bit length and the 12-bit CRC, most significant bits first.
    packet[0] = 0xCF;
    packet[1] = uint8_t(0x30 | (length >> 4));
    packet[2] = uint8_t(((length & 0x0F) << 4) | (crc >> 8));
    packet[3] = uint8_t(crc & 0xFF);
    // memmove allows the payload to already lie inside the packet buffer.
    if (payloadBytes > 0) std::memmove(packet + kSpatialPacketHeaderBytes, payload, size_t(payloadBytes));
    *packetBytes = length;
    return 1;
}

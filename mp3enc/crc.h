// Check sums of the stream: the CRC-16 that protects a Layer III header and side information
// (ISO/IEC 11172-3, 2.4.3.1) and the CRC-8 closing a SyncMarker.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace mp3 {

// Generator x^16 + x^15 + x^2 + 1 (0x8005), most significant bit first, no final inversion.
// Start with kCrc16Init and chain calls over the protected byte ranges.
constexpr uint16_t kCrc16Init = 0xFFFF;
uint16_t crc16Update(uint16_t crc, const uint8_t* data, size_t count);

// Generator x^8 + x^6 + x^2 + 1 (0x45), initial value 0xFF, most significant bit first.
uint8_t crc8(const uint8_t* data, size_t count);

}  // namespace mp3

// Check sums of the stream: the CRC-16 that protects a Layer III header and side information is
// the one of layer3/ (ISO/IEC 11172-3, 2.4.3.1); the CRC-8 closing a SyncMarker is the encoder's.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crc16.h"

namespace mp3 {

// Generator x^16 + x^15 + x^2 + 1 (0x8005): start with kCrc16Init and chain calls over the
// protected byte ranges.
constexpr uint16_t kCrc16Init = 0xFFFF;
using velmora::l3::crc16Update;

// Generator x^8 + x^6 + x^2 + 1 (0x45), initial value 0xFF, most significant bit first.
uint8_t crc8(const uint8_t* data, size_t count);

}  // namespace mp3

// CRC-16 of protected MPEG audio frames (ISO/IEC 11172-3 2.4.3.1): generator 0x8005, initial
// value 0xFFFF, over the last 16 header bits and the side information.
#pragma once
#include <stdint.h>

namespace velmora::l3 {

uint16_t crc16Update(uint16_t crc, const uint8_t* bytes, int32_t length);
// True when the frame in `frame` (header, CRC word, side information of `sideInfoBytes`) checks.
bool frameCrcMatches(const uint8_t* frame, int32_t sideInfoBytes);

}  // namespace velmora::l3

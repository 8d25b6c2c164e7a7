/*
 * Computes the frame CRC-16 bit by bit, most significant bit first, and compares it with the check
 * word stored in the frame.
 */
#include "crc16.h"

namespace velmora::l3 {

uint16_t crc16Update(uint16_t crc, const uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        crc = uint16_t(crc ^ (uint16_t(bytes[i]) << 8));
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000u) ? uint16_t((crc << 1) ^ 0x8005u) : uint16_t(crc << 1);
    }
    return crc;
}

bool frameCrcMatches(const uint8_t* frame, int32_t sideInfoBytes) {
    // Bytes 2 and 3 hold the last 16 header bits; the sync bytes 0 and 1 are left out.
    uint16_t crc = crc16Update(0xFFFFu, frame + 2, 2);
    // Side information starts at byte 6, after the 4-byte header and the 2-byte CRC word.
    crc = crc16Update(crc, frame + 6, sideInfoBytes);
    // The stored check word is big-endian in bytes 4 and 5.
    return crc == uint16_t((frame[4] << 8) | frame[5]);
}

}  // namespace velmora::l3

/*
 * Computes the CRC-8 bit by bit over each byte, with no lookup table.
 */
#include "crc.h"

namespace mp3 {

uint8_t crc8(const uint8_t* data, size_t count) {
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        // A set top bit shifted out is cancelled by XOR with the generator's low terms, 0x45.
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x45) : uint8_t(crc << 1);
    }
    return crc;
}

}  // namespace mp3

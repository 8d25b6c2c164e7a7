/*
 * Checks the packet layer: spatialCrc12 against a bit-serial model of the same 12-bit CRC, the
 * four-byte header wrapPacket puts before a payload, the sizes and null arguments it refuses, and
 * the BitWriter's bit order, zero padding, overflow and count-only mode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bit_writer.h"
#include "spatial_packet.h"

namespace {

// Bit-serial reference of the CRC: polynomial 0x80F, register 0xFFF, most significant bit first.
uint16_t crcBitwise(const std::vector<uint8_t>& bytes) {
    uint16_t reg = 0xFFF;
    for (uint8_t byte : bytes)
        for (int i = 7; i >= 0; --i) {
            // The register's bit 11 is combined with the next data bit, most significant first;
            // when they differ, the shifted register takes the polynomial.
            const int feedback = ((reg >> 11) & 1) ^ ((byte >> i) & 1);
            reg = uint16_t((reg << 1) & 0xFFF);
            if (feedback) reg ^= 0x80F;
        }
    return reg;
}

}  // namespace

TEST(PacketCrcTest, KnownValuesAndBitwiseReference) {
    EXPECT_EQ(spatialCrc12(nullptr, 0), 0xFFF);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(spatialCrc12(abc, 3), 0xB52);
    std::vector<uint8_t> bytes;
    // Each pass checks the bytes so far before adding one, so every length from 0 to 299 is
    // compared; n * 37 + 11 wraps to a byte.
    for (int n = 0; n < 300; ++n) {
        EXPECT_EQ(spatialCrc12(bytes.data(), int32_t(bytes.size())), crcBitwise(bytes)) << n;
        bytes.push_back(uint8_t(n * 37 + 11));
    }
}

TEST(PacketWrapTest, HeaderFieldsAndPayloadCopy) {
    std::vector<uint8_t> payload(13);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0xA0 + i);
    uint8_t packet[300];
    int32_t length = -1;
    ASSERT_EQ(wrapPacket(payload.data(), 13, packet, &length), 1);
    ASSERT_EQ(length, 17);
    const uint16_t crc = spatialCrc12(payload.data(), 13);
    EXPECT_EQ(packet[0], 0xCF);
    EXPECT_EQ(packet[1], 0x31);
    // The expectations put the total length 17 = 0x11 with its high nibble in the low half of byte
    // 1 and its low nibble above the CRC's top four bits in byte 2; for the empty payload below, 4
    // gives 0x30 and 0x4F.
    EXPECT_EQ(packet[2], uint8_t(0x10 | (crc >> 8)));
    EXPECT_EQ(packet[3], uint8_t(crc & 0xFF));
    EXPECT_EQ(0, std::memcmp(packet + 4, payload.data(), 13));

    ASSERT_EQ(wrapPacket(nullptr, 0, packet, &length), 1);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(packet[1], 0x30);
    EXPECT_EQ(packet[2], 0x4F);
    EXPECT_EQ(packet[3], 0xFF);
}

TEST(PacketWrapTest, RefusesWhatTheLengthFieldCannotHold) {
    std::vector<uint8_t> payload(252, 0x55);
    std::vector<uint8_t> packet(300);
    int32_t length = -1;
    // 251 + 4 = 255 fits the length; 252 + 4 = 256 is refused and the length is set to 0.
    EXPECT_EQ(wrapPacket(payload.data(), 251, packet.data(), &length), 1);
    EXPECT_EQ(length, 255);
    EXPECT_EQ(wrapPacket(payload.data(), 252, packet.data(), &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(wrapPacket(payload.data(), -1, packet.data(), &length), 0);
    EXPECT_EQ(wrapPacket(payload.data(), 4, nullptr, &length), 0);
    EXPECT_EQ(wrapPacket(payload.data(), 4, packet.data(), nullptr), 0);
}

TEST(BitWriterTest, MostSignificantBitFirstPaddingAndOverflow) {
    velmora::BitWriter w;
    w.putBits(0x5, 3);   // 101
    w.putBits(0x0, 0);   // nothing
    w.putBits(0x3FF, 10);
    w.putBits(1, 1);
    // 3 + 0 + 10 + 1 = 14 bits round up to 2 bytes, with two zero bits of padding.
    ASSERT_EQ(w.flush(), 2);
    EXPECT_EQ(w.data()[0], 0xBF);  // 101 11111
    EXPECT_EQ(w.data()[1], 0xFC);  // 11111 1 00
    w.reset();
    for (int i = 0; i < 1024; ++i) w.putBits(0xAB, 8);
    EXPECT_EQ(w.flush(), 1024);
    // 1024 bytes fill the writer, so one more bit overflows it and flush then reports -1.
    w.putBits(1, 1);
    EXPECT_TRUE(w.overflowed());
    EXPECT_EQ(w.flush(), -1);

    velmora::BitWriter counter(velmora::BitWriter::kCountOnly);
    for (int i = 0; i < 5000; ++i) counter.putBits(0x7, 3);
    EXPECT_EQ(counter.bitCount(), 15000);
}

// Files from velmora_encoder through the decoder handle: every frame leaves with exactly the
// side-information block its ancillary data carries, intact (sync, length and CRC-12 agree), as
// long as nothing synthesises from it; the synthesiser takes the block and hands back the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "signals.h"
#include "surround_decoder.h"
#include "wav_io.h"

namespace {

using namespace velmora;

// CRC-12 of the side-information block: x^12 + x^11 + x^3 + x^2 + x + 1, initial value 0xFFF,
// most significant bit first, no final inversion.
uint32_t crc12(const uint8_t* bytes, size_t n) {
    uint32_t crc = 0xFFF;
    for (size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            const uint32_t top = ((crc >> 11) ^ (bytes[i] >> b)) & 1u;
            crc = (crc << 1) & 0xFFF;
            if (top) crc ^= 0x80F;
        }
    return crc;
}

TEST(HandlePackets, EachFrameCarriesItsOwnBlock) {
    const std::string encoder = vtest::builtProgram("encoder/velmora_encoder");
    if (!vtest::fileExists(encoder)) GTEST_SKIP() << "velmora_encoder not built";
    vtest::TempDir dir;
    ASSERT_TRUE(vtest::writeWav(dir.file("six.wav"), vtest::makeSixChannelMix(48000, 48000, 3)));
    const vtest::RunResult r = vtest::run({encoder, dir.file("six.wav"), dir.file("six.mp3")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> file = vtest::readFile(dir.file("six.mp3"));

    SurroundDecoder* h = nullptr;
    ASSERT_EQ(surdecOpen(&h, 0), kSurdecOk);
    ASSERT_EQ(surdecInit(h, file.data(), 8192, int64_t(file.size()), 1), kSurdecOk);
    std::vector<float> out(kSurdecMaxFrameFloats);
    std::vector<uint8_t> ancillary(kSurdecMaxAncillaryBytes);
    size_t offset = 0;
    int frames = 0;
    int32_t result = kSurdecOk;
    for (int calls = 0; calls < 10000 && result != kSurdecEndOfStream; ++calls) {
        const uint32_t n = uint32_t(std::min<size_t>(4096, file.size() - offset));
        if (n == 0) surdecEndOfInput(h);
        uint32_t consumed = 0, produced = 0, bytes = 0;
        int32_t surround = 2;
        result = surdecDecode(h, file.data() + offset, n, &consumed, out.data(), uint32_t(out.size()), &produced,
                              &surround, 0, 0, ancillary.data(), uint32_t(ancillary.size()), &bytes);
        ASSERT_TRUE(result == kSurdecOk || result == kSurdecEndOfStream) << result;
        offset += consumed;
        if (produced == 0) continue;
        ASSERT_EQ(produced, 1152u * 2);
        SCOPED_TRACE(frames);
        ASSERT_GE(bytes, 4u);
        const uint32_t length = uint32_t(ancillary[1] & 15) << 4 | ancillary[2] >> 4;
        EXPECT_EQ(ancillary[0], 0xCF);
        EXPECT_EQ(ancillary[1] >> 4, 3);
        // The block fills a frame's ancillary data exactly; the last frame's runs on to the end
        // of the stream, where the encoder's final padding follows the block.
        if (surdecInputEnded(h) == 0) {
            EXPECT_EQ(length, bytes);
        } else {
            EXPECT_LE(length, bytes);
        }
        ASSERT_GE(length, 4u);
        EXPECT_EQ(uint32_t(ancillary[2] & 15) << 8 | ancillary[3], crc12(ancillary.data() + 4, length - 4));
        ++frames;
    }
    EXPECT_EQ(result, kSurdecEndOfStream);
    EXPECT_GE(frames, 48000 / 1152);
    EXPECT_EQ(surdecClose(h), kSurdecOk);

    // Six slots: the synthesiser takes each block; what remains before the stream's end is empty.
    ASSERT_EQ(surdecOpen(&h, 6), kSurdecOk);
    ASSERT_EQ(surdecInit(h, file.data(), 8192, int64_t(file.size()), 1), kSurdecOk);
    offset = 0;
    result = kSurdecOk;
    int surroundFrames = 0;
    std::vector<uint32_t> leftovers;  // ordinary ancillary bytes of every call that gave PCM
    for (int calls = 0; calls < 10000 && result != kSurdecEndOfStream; ++calls) {
        const uint32_t n = uint32_t(std::min<size_t>(4096, file.size() - offset));
        if (n == 0) surdecEndOfInput(h);
        uint32_t consumed = 0, produced = 0, bytes = 0;
        int32_t surround = 2;
        result = surdecDecode(h, file.data() + offset, n, &consumed, out.data(), uint32_t(out.size()), &produced,
                              &surround, 0, 0, ancillary.data(), uint32_t(ancillary.size()), &bytes);
        offset += consumed;
        if (produced > 0) leftovers.push_back(bytes);
        surroundFrames += surround == 2;
    }
    // Only the last frame keeps bytes (the encoder's final padding); the call after it hands out
    // the samples the synthesis held back and no ancillary bytes.
    ASSERT_GE(leftovers.size(), 2u);
    for (size_t i = 0; i + 2 < leftovers.size(); ++i) EXPECT_EQ(leftovers[i], 0u) << "call " << i;
    EXPECT_EQ(leftovers.back(), 0u);
    EXPECT_GE(surroundFrames, frames - 1);
    EXPECT_EQ(surdecClose(h), kSurdecOk);
}

}  // namespace

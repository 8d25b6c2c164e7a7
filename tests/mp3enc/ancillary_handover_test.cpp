// Ancillary bytes the caller was told were taken always reach the stream: framed blocks at the
// capacity limit, and marker requests that arrive in the middle of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mp3enc.h"
#include "pipeline_helpers.h"
#include "signals.h"
#include "stream_parser.h"

namespace {

// Byte i of frame f's packet is 0x40 + (7f + i) % 61. The pattern differs from frame to frame, so
// bytes that move to another frame would not match.
std::vector<uint8_t> packetOf(int64_t frame, size_t size) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i) p[i] = uint8_t(0x40 + (frame * 7 + int64_t(i)) % 61);
    return p;
}

TEST(AncillaryHandover, FramedBlocksAtTheCapacityLimitLoseNothing) {
    // 80000 bit/s of ancillary data reserves more than a framed block can hold (its length byte
    // stops at 255): the capacity reported is what framing carries, and the caller's count drops by
    // exactly the payload each frame carries.
    mp3test::EncodeOptions o;
    o.ancillaryBitRate = 80000;
    o.ancillaryMode = 1;
    vtest::Audio a = vtest::makeSilence(44100, 2, 10 * 1152);
    vtest::addNoise(a, 0, 0.1, 3);
    vtest::addNoise(a, 1, 0.1, 4);
    mp3test::EncodeResult r = mp3test::encodeAudio(a, o, [](int64_t f) { return packetOf(f, 300); });
    ASSERT_EQ(r.status, 0);
    // The reported capacity is 255 bytes, the most a framed block can hold, not the larger share
    // that 80000 bit/s would reserve.
    EXPECT_EQ(r.info.ancillaryCapacityBits, 8 * 255);
    ASSERT_FALSE(r.ancillaryLeft.empty());
    // Each frame takes 252 of the 300 bytes offered, which leaves 48 with the caller.
    for (int32_t left : r.ancillaryLeft) EXPECT_EQ(left, 300 - 252);
    mp3test::ParsedStream s = mp3test::parseStream(r.bytes);
    ASSERT_TRUE(s.ok()) << s.error;
    // The last frame is skipped. Every other frame must end in a 255-byte block that starts with
    // 0xA5, 0xFF and then the frame's first 252 packet bytes.
    for (size_t f = 0; f + 1 < s.frames.size(); ++f) {
        const std::vector<uint8_t>& anc = s.frames[f].ancillary;
        ASSERT_GE(anc.size(), 255u) << f;
        const uint8_t* block = anc.data() + anc.size() - 255;
        EXPECT_EQ(block[0], 0xA5);
        EXPECT_EQ(block[1], 0xFF);
        const std::vector<uint8_t> payload = packetOf(int64_t(f), 300);
        EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 252, block + 2)) << "frame " << f;
    }
}

TEST(AncillaryHandover, AMarkerRequestedMidFrameWaitsForTheNextFrame) {
    const uint8_t kMarker[9] = {0xB4, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    for (int requestAt = 1; requestAt <= 4; ++requestAt) {
        int32_t version = 0;
        mp3encInit(MP3ENC_API_VERSION, &version);
        mp3test::EncodeOptions o;
        o.ancillaryBitRate = 27257;
        const Mp3EncConfig c = mp3test::makeConfig(o);
        Mp3EncHandle h = nullptr;
        ASSERT_EQ(mp3encOpen(&c, &h), 0);
        // 576 interleaved stereo samples make one granule per call.
        std::vector<float> x(size_t(576 * 2), 0.0f);
        std::vector<uint8_t> out(8192), stream;
        int32_t marker = 0;
        // 20 granules make 10 frames, followed by up to 8 calls without input to flush the
        // encoder.
        const int granules = 20;
        for (int g = 0; g < granules + 8; ++g) {
            // The request stays set until the encoder clears it (checked below). It is raised
            // partway through the 10 frames, at a call from 1 to 4.
            if (g == requestAt) marker = 1;
            const bool input = g < granules;
            // g / 2 gives both granules of a frame the same packet number.
            std::vector<uint8_t> packet = packetOf(g / 2, 89);
            int32_t count = input ? 89 : 0, produced = 0;
            const int rc = mp3encEncode(h, input ? x.data() : nullptr, input ? int32_t(x.size()) : 0, out.data(),
                                        int32_t(out.size()), &produced, input ? packet.data() : nullptr,
                                        input ? &count : nullptr, &marker);
            if (rc == MP3ENC_END_OF_STREAM) break;
            ASSERT_EQ(rc, 0) << "request at call " << requestAt << ", call " << g;
            // After the second granule of each frame, the encoder must have taken all 89 offered
            // bytes.
            if (input && g % 2 == 1) {
                EXPECT_EQ(count, 0) << "every packet byte is taken";
            }
            stream.insert(stream.end(), out.begin(), out.begin() + produced);
        }
        mp3encClose(h);
        EXPECT_EQ(marker, 0) << "the request was served";
        mp3test::ParsedStream s = mp3test::parseStream(stream);
        ASSERT_TRUE(s.ok()) << s.error;
        int markers = 0;
        for (size_t f = 0; f < s.frames.size(); ++f) {
            const std::vector<uint8_t>& anc = s.frames[f].ancillary;
            const std::vector<uint8_t> packet = packetOf(int64_t(f), 89);
            // The stream's last frame is completed with zero bytes after its packet.
            size_t end = anc.size();
            if (f + 1 == s.frames.size())
                while (end > 0 && anc[end - 1] == 0 && end > packet.size()) --end;
            ASSERT_GE(end, packet.size()) << f;
            EXPECT_TRUE(std::equal(packet.begin(), packet.end(), anc.begin() + long(end - 89))) << "frame " << f << " lost bytes";
            // The marker is counted when its nine bytes start 99 bytes before the end, that is,
            // ten bytes before the packet that ends the frame.
            if (end >= 89 + 10 && std::equal(kMarker, kMarker + 9, anc.begin() + long(end - 99))) ++markers;
        }
        EXPECT_EQ(markers, 1) << "request at call " << requestAt;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame_header.h"
#include "process.h"
#include "spatial_packet.h"
#include "spatial_payload_reader.h"
#include "wav_io.h"

// The whole encoder, checked with ffmpeg: the down-mix of a click in C reaches the decoded stream
// exactly 2304 samples (4 analysis frames) late, and the packet carried by the MP3 frame that holds
// the click describes the click in the slot of the granule that holds it.
namespace {

struct Packet {
    std::vector<uint8_t> payload;
};

// Walks the MPEG-1 Layer III frames and takes the first CRC-valid packet of each frame's bytes.
bool packetsPerFrame(const std::vector<uint8_t>& mp3, std::vector<Packet>& out) {
    size_t pos = 0;
    std::vector<size_t> starts;
    while (pos + 4 <= mp3.size()) {
        velmora::l3::FrameHeader h;
        if (!velmora::l3::parseFrameHeader(velmora::l3::readBigEndian32(&mp3[pos]), &h) || h.layer != 3) return false;
        starts.push_back(pos);
        pos += size_t(h.frameBytes);
    }
    starts.push_back(mp3.size());
    // A packet lies at the end of its frame's main data: search each frame's slot and the next one.
    for (size_t f = 0; f + 1 < starts.size(); ++f) {
        Packet p;
        for (size_t i = starts[f]; i + 4 <= mp3.size() && i < starts[f + 1]; ++i) {
            if (mp3[i] != 0xCF || (mp3[i + 1] >> 4) != 3) continue;
            const size_t length = size_t(((mp3[i + 1] & 15) << 4) | (mp3[i + 2] >> 4));
            const int crc = ((mp3[i + 2] & 15) << 8) | mp3[i + 3];
            if (length < 4 || i + length > mp3.size()) continue;
            if (spatialCrc12(&mp3[i + 4], int32_t(length - 4)) != crc) continue;
            p.payload.assign(mp3.begin() + long(i + 4), mp3.begin() + long(i + length));
            break;
        }
        out.push_back(p);
    }
    return true;
}

}  // namespace

TEST(SpatialStreamOracleTest, ClickCuesTravelInTheFrameThatHoldsTheClick) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    const std::string encoder = vtest::builtProgram("encoder/velmora_encoder");
    if (!vtest::fileExists(encoder)) GTEST_SKIP() << "velmora_encoder is not built";
    constexpr int64_t kClickAt = 576 * 41 + 64;  // inside the flat part of analysis frame 41
    vtest::Audio a = vtest::makeSilence(44100, 6, 44100);
    for (int c : {0, 1, 4, 5}) vtest::addNoise(a, c, 0.003, uint64_t(c + 1));  // a quiet bed
    vtest::addClick(a, 2, kClickAt, 0.9f);
    vtest::TempDir dir;
    ASSERT_TRUE(vtest::writeWav(dir.file("in.wav"), a, vtest::WavFormat::Pcm16));
    auto enc = vtest::run({encoder, dir.file("in.wav"), dir.file("out.mp3")});
    ASSERT_EQ(enc.status, 0) << enc.err;
    auto dec = vtest::run({"ffmpeg", "-v", "error", "-y", "-i", dir.file("out.mp3"), "-c:a", "pcm_f32le", dir.file("out.wav")});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.err, "");
    vtest::Audio decoded;
    ASSERT_TRUE(vtest::readWav(dir.file("out.wav"), decoded));

    // Down-mix: the click's peak in the decoded left channel.
    int64_t peakAt = 0;
    for (int64_t n = 0; n < decoded.frames(); ++n)
        if (std::fabs(decoded.at(n, 0)) > std::fabs(decoded.at(peakAt, 0))) peakAt = n;
    EXPECT_NEAR(double(peakAt), double(kClickAt + 2304), 2.0);
    const int64_t granule = (kClickAt + 2304) / 576;

    // Cues: the slot whose C level is the loudest of the stream.
    std::vector<Packet> packets;
    ASSERT_TRUE(packetsPerFrame(vtest::readFile(dir.file("out.mp3")), packets));
    velmora::SpatialPayloadReader reader;
    int bestSlot = -1, bestLevel = -1, missing = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].payload.empty()) {
            ++missing;
            continue;
        }
        velmora::SpatialPayload p;
        ASSERT_EQ(reader.read(packets[k].payload.data(), int32_t(packets[k].payload.size()), p), velmora::PayloadStatus::kOk);
        for (int s = 0; s < 2; ++s) {
            int level = 0;
            for (int b = 0; b < 20; ++b) level += p.fine[s][1][b];
            if (level > bestLevel) {
                bestLevel = level;
                bestSlot = int(2 * k) + s;
            }
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(bestSlot, granule);
}

// dump_cues IN.mp3 — prints the side information of a Velmora file as read by the decoder's
// payload reader: one line per granule, "frame granule A0..A5 F(pair 0, bands 0..19) ...",
// A the activity flags, F the fine level indices (the LFE pair: band 0 only). For the cue
// accuracy study (cue_accuracy.py).
#include <cstdio>
#include <vector>

#include "packet_locator.h"
#include "spatial_payload_reader.h"
#include "surround_decoder.h"

using namespace velmora;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dump_cues IN.mp3\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    SurroundDecoder* h = nullptr;
    uint32_t head = 1;
    while (head * 2 <= file.size() && head * 2 <= 65536) head *= 2;
    if (surdecOpen(&h, 0) != kSurdecOk || surdecInit(h, file.data(), head, int64_t(file.size()), 0) != kSurdecOk) return 1;
    std::vector<float> pcm(kSurdecMaxFrameFloats);
    std::vector<uint8_t> anc(kSurdecMaxAncillaryBytes);
    SpatialPayloadReader reader;
    SpatialPayload p;
    size_t pos = 0;
    int frame = 0;
    long long packets = 0, packetBytes = 0, coarseSlots = 0;
    bool ended = false;
    for (;;) {
        const uint32_t offer = uint32_t(std::min<size_t>(4096, file.size() - pos));
        if (offer == 0 && !ended) {
            surdecEndOfInput(h);
            ended = true;
        }
        uint32_t consumed = 0, produced = 0, ancBytes = 0;
        const int32_t rc = surdecDecode(h, file.data() + pos, offer, &consumed, pcm.data(), uint32_t(pcm.size()),
                                        &produced, nullptr, 0, 0, anc.data(), uint32_t(anc.size()), &ancBytes);
        pos += consumed;
        if (produced > 0) {
            LocatedPacket packet;
            const bool ok = locateSpatialPacket(anc.data(), int32_t(ancBytes), packet) &&
                            reader.read(packet.payload, packet.payloadBytes, p) == PayloadStatus::kOk;
            if (!ok) p = neutralSpatialPayload();
            if (ok) ++packets, packetBytes += packet.length;
            for (int g = 0; g < 2 && ok; ++g) coarseSlots += !p.refined[g];
            for (int g = 0; g < 2; ++g) {
                std::printf("%d %d", frame, g);
                for (int c = 0; c < kCueChannels; ++c) std::printf(" %d", ok ? p.active[g][c] : -1);
                for (int q = 0; q < kCueLevelPairs; ++q)
                    for (int b = 0; b < cueBandsOfPair(q); ++b) std::printf(" %d", p.fine[g][q][b]);
                std::printf("\n");
            }
            ++frame;
        }
        if (rc != kSurdecOk) break;
    }
    surdecClose(h);
    std::fprintf(stderr, "%lld packets, %.1f bytes each on average, %lld slots in 6 dB steps\n", packets,
                 packets ? double(packetBytes) / packets : 0.0, coarseSlots);
    return 0;
}

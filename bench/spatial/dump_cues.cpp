// dump_cues IN.mp3 — prints the side information of a Velmora file as read by the decoder's
// payload reader: one line per granule, "frame granule A0..A5 F(pair 0, bands 0..19) ...",
// A the activity flags, F the fine level indices (the LFE pair: band 0 only). For the cue
// accuracy study (cue_accuracy.py).
#include <cstdio>
#include <vector>

#include "mp3_stream.h"
#include "packet_locator.h"
#include "spatial_payload_reader.h"

using namespace velmora;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dump_cues IN.mp3\n");
        return 2;
    }
    Mp3Stream stream;
    if (!stream.open(argv[1], 0)) {
        std::fprintf(stderr, "dump_cues: %s\n", stream.problem().c_str());
        return 1;
    }
    std::vector<float> pcm(kSurdecMaxFrameFloats);
    std::vector<uint8_t> anc(kSurdecMaxAncillaryBytes);
    SpatialPayloadReader reader;
    SpatialPayload p;
    int frame = 0;
    long long packets = 0, packetBytes = 0, coarseSlots = 0;
    for (;;) {
        uint32_t produced = 0, ancBytes = 0;
        const Mp3Stream::Step step = stream.next(pcm.data(), uint32_t(pcm.size()), &produced, nullptr, anc.data(),
                                                 uint32_t(anc.size()), &ancBytes);
        if (step == Mp3Stream::Step::kError) {
            std::fprintf(stderr, "dump_cues: %s\n", stream.problem().c_str());
            return 1;
        }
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
        if (step == Mp3Stream::Step::kEnd) break;
    }
    std::fprintf(stderr, "%lld packets, %.1f bytes each on average, %lld slots in 6 dB steps\n", packets,
                 packets ? double(packetBytes) / packets : 0.0, coarseSlots);
    return 0;
}

// libFuzzer target for the side information: the packet locator over a frame's ancillary bytes,
// the payload reader on what it finds (or on the bytes as a payload), and the synthesiser's
// control over a few frames of ancillary bytes cut from the input. Checks what must hold for any
// bytes: indices within their quantisers after a good read, the neutral payload after a failed
// one, the ancillary bytes around a packet handed back whole, finite output.
// The first byte chooses the path and how the rest is cut into frames.
#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "packet_locator.h"
#include "spatial_payload_reader.h"
#include "synth_spatial.h"

namespace {

using namespace velmora;

void checkPayload(PayloadStatus status, const SpatialPayload& p) {
    // Every field is looked at, so MemorySanitizer sees any value the reader left unwritten.
    const SpatialPayload neutral = neutralSpatialPayload();
    for (int f = 0; f < kCueFramesPerPacket; ++f) {
        for (int c = 0; c < kCueChannels; ++c)
            if (p.active[f][c] > 1) __builtin_trap();
        for (int q = 0; q < kCueLevelPairs; ++q)
            for (int b = 0; b < kCueBands; ++b) {
                if (p.fine[f][q][b] >= kFineLevels || p.coarse[f][q][b] >= kCoarseLevels) __builtin_trap();
                if (status != PayloadStatus::kOk &&
                    (p.fine[f][q][b] != neutral.fine[f][q][b] || p.coarse[f][q][b] != neutral.coarse[f][q][b]))
                    __builtin_trap();
            }
        for (int b = 0; b < kCueBands; ++b)
            if (p.icc[f][b] >= kIccLevels) __builtin_trap();
    }
}

void readerPath(const uint8_t* data, size_t size) {
    SpatialPayloadReader reader;
    SpatialPayload out;
    LocatedPacket packet;
    if (locateSpatialPacket(data, int32_t(size), packet)) {
        if (packet.start < 0 || packet.length < 4 || size_t(packet.start + packet.length) > size) __builtin_trap();
        checkPayload(reader.read(packet.payload, packet.payloadBytes, out), out);
        std::vector<uint8_t> rest(size);
        const int32_t n = ancillaryWithoutPacket(data, int32_t(size), packet, rest.data());
        if (n != int32_t(size) - packet.length) __builtin_trap();
        if (std::memcmp(rest.data(), data, size_t(packet.start)) != 0) __builtin_trap();
    }
    // The same bytes as two payloads in a row (the second may refer to the first).
    const size_t half = size / 2;
    checkPayload(reader.read(data, int32_t(half), out), out);
    checkPayload(reader.read(data + half, int32_t(size - half), out), out);
}

void synthesiserPath(const uint8_t* data, size_t size, uint8_t control) {
    static const int32_t kRates[] = {44100, 48000, 32000, 44100};
    SpatialSynthesiser synth(6);
    synth.primeSideInformation(data, uint32_t(size < 64 ? size : 64));
    const int32_t channels = (control & 4) ? 1 : 2;
    if (!synth.configure(kRates[(control >> 3) & 3], channels)) return;
    std::vector<float> in(1152 * 2), out(1152 * 6);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.25f * std::sin(0.01f * float(i));
    const size_t cut = 8 + ((control >> 5) & 7) * 24;
    for (size_t at = 0, frame = 0; at < size; at += cut, ++frame) {
        const size_t n = size - at < cut ? size - at : cut;
        const int32_t mode = (frame % 5 == 3) ? 2 : 8;
        if (frame % 7 == 6) synth.restart();
        if (!synth.process(in.data(), 1152, channels, data + at, uint32_t(n), out.data(), uint32_t(out.size()), mode,
                           (control & 1) != 0, (control & 2) != 0))
            __builtin_trap();
        for (float v : out)
            if (!std::isfinite(v) || std::fabs(v) > 100.0f) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    if (control & 0x80) synthesiserPath(data + 1, size - 1, control);
    else readerPath(data + 1, size - 1);
    return 0;
}

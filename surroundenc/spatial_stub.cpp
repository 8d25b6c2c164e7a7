// The spatial analysis is not built yet: the record can be created, but set-up refuses,
// so the engine turns six-channel requests away with its set-up code.
#include <new>

#include "spatial_analyzer.h"
#include "spatial_packet.h"

struct SpatialAnalyzer {
    int32_t mp3Delay = 0;
};

SpatialAnalyzer* bccencCreate() { return new (std::nothrow) SpatialAnalyzer(); }
int bccencInit(SpatialAnalyzer* analyzer, int32_t, int32_t, int32_t, int32_t mp3EncoderDelay, int32_t) {
    if (analyzer) analyzer->mp3Delay = mp3EncoderDelay;
    return 0;
}
int bccencProcessFrame(SpatialAnalyzer*, const float*, int32_t, uint8_t*, int32_t*, float*, int32_t*) { return 0; }
void bccencFree(SpatialAnalyzer* analyzer) { delete analyzer; }
int32_t bccencDelay(const SpatialAnalyzer* analyzer) {
    if (!analyzer) return 0;
    int32_t frames = (analyzer->mp3Delay + 575) / 576;
    return frames * 576 + 512 + 576;
}
int wrapPacket(const uint8_t*, int32_t, uint8_t*, int32_t* packetBytes) {
    if (packetBytes) *packetBytes = 0;
    return 0;
}
uint16_t spatialCrc12(const uint8_t*, int32_t) { return 0xFFF; }

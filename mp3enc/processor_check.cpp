// Which build an instance gets: the SSE2 build when the processor reports FPU, MMX, SSE and SSE2
// (CPUID leaf 1, EDX bits 0, 23, 25 and 26), the generic build otherwise or when the environment
// variable VELMORA_MP3ENC_GENERIC is set (to anything but "0"), which tests and comparisons use.
#include <cstdlib>

#include "cpu_features.h"
#include "encoder_instance.h"

namespace mp3 {

bool processorHasSse2() {
    const velmora::CpuFeatures& f = velmora::cpuFeatures();
    return f.fpu && f.mmx && f.sse && f.sse2;
}

const EncoderBuild& chooseBuild() {
    const char* force = std::getenv("VELMORA_MP3ENC_GENERIC");
    const bool generic = force && *force && !(force[0] == '0' && force[1] == '\0');
    return !generic && processorHasSse2() ? kSse2Build : kGenericBuild;
}

}  // namespace mp3

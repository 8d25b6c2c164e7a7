// Which build an instance gets: the SSE2 build when the processor reports FPU, MMX, SSE and SSE2
// (CPUID leaf 1, EDX bits 0, 23, 25 and 26), the generic build otherwise or when the environment
// variable VELMORA_MP3ENC_GENERIC is set (to anything but "0"), which tests and comparisons use.
#include <cstdlib>

#include "encoder_instance.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace mp3 {
namespace {

bool readProcessor() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    constexpr unsigned kNeeded = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26);
    return (edx & kNeeded) == kNeeded;
#else
    return false;
#endif
}

}  // namespace

bool processorHasSse2() {
    // CPUID runs once; its answer cannot change while the program runs.
    static const bool kAnswer = readProcessor();
    return kAnswer;
}

const EncoderBuild& chooseBuild() {
    const char* force = std::getenv("VELMORA_MP3ENC_GENERIC");
    const bool generic = force && *force && !(force[0] == '0' && force[1] == '\0');
    return !generic && processorHasSse2() ? kSse2Build : kGenericBuild;
}

}  // namespace mp3

#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace velmora {
namespace {

CpuFeatures readProcessor() {
    CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    f.fpu = (edx >> 0) & 1u;
    f.mmx = (edx >> 23) & 1u;
    f.sse = (edx >> 25) & 1u;
    f.sse2 = (edx >> 26) & 1u;
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    // CPUID runs once; its answer cannot change while the program runs.
    static const CpuFeatures kAnswer = readProcessor();
    return kAnswer;
}

}  // namespace velmora

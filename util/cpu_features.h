// The processor check of the project: which x86 vector extensions the processor reports (CPUID
// leaf 1, EDX). Asked once per program; builds and kernels are chosen from its answer.
#pragma once

namespace velmora {

struct CpuFeatures {
    bool fpu = false;   // EDX bit 0
    bool mmx = false;   // EDX bit 23
    bool sse = false;   // EDX bit 25
    bool sse2 = false;  // EDX bit 26
};

// Every flag false on processors other than x86.
const CpuFeatures& cpuFeatures();

}  // namespace velmora

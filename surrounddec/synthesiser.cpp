#include "synthesiser.h"

#include <new>

#include "status_codes.h"
#include "synth_passthrough.h"

namespace velmora {

// Until spatial synthesis is available every stream passes through as stereo.
uint32_t createSynthesiser(Synthesiser** out, int32_t outputChannels) {
    if (out == nullptr) return kSscBadParameter;
    *out = nullptr;
    if (outputChannels < 1 || outputChannels > kMaxSynthChannels) return kSscBadParameter;
    *out = new (std::nothrow) PassThroughSynthesiser(outputChannels);
    return *out ? kSscSuccess : kSscNoMemory;
}

}  // namespace velmora

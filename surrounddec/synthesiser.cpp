#include "synthesiser.h"

#include <new>

#include "status_codes.h"
#include "synth_spatial.h"

namespace velmora {

// Six or more slots get the spatial synthesis; fewer slots can only carry the stream's own
// channels, delayed like the synthesis so that every stream keeps the same latency.
uint32_t createSynthesiser(Synthesiser** out, int32_t outputChannels) {
    if (out == nullptr) return kSscBadParameter;
    *out = nullptr;
    if (outputChannels < 1 || outputChannels > kMaxSynthChannels) return kSscBadParameter;
    *out = new (std::nothrow) SpatialSynthesiser(outputChannels);
    return *out ? kSscSuccess : kSscNoMemory;
}

}  // namespace velmora

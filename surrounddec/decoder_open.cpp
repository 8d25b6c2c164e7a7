// Opening a handle with the Layer III frame decoder (kept apart from the handle logic so the
// handle can be exercised with other frame decoders).
#include "decoder_handle.h"

namespace velmora {

int32_t surdecOpen(SurroundDecoder** handle, int32_t outputChannels) {
    if (handle == nullptr) return kSurdecFailed;
    *handle = nullptr;
    FrameDecoder* decoder = nullptr;
    // 8192 bytes of input ring hold the largest frame (1441 bytes) several times over.
    if (createFrameDecoder(&decoder, FrameDecoderOptions{}, 8192) != kSscSuccess || decoder == nullptr) {
        delete decoder;
        return kSurdecFailed;
    }
    return surdecOpenWith(handle, outputChannels, decoder);
}

}  // namespace velmora

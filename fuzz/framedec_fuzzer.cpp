// libFuzzer target for the frame decoder: the whole decode path (synchronisation, side
// information, reservoir, Huffman, stereo, filter banks, ancillary bytes) over arbitrary bytes.
// The first byte chooses the construction options, the output entry and the feeding chunk size.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "frame_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    velmora::FrameDecoderOptions options;
    options.rateReduction = control % 3;
    options.monoOutput = (control >> 2) & 1;
    options.eightBitOutput = (control >> 3) & 1;
    const bool integer = (control >> 4) & 1;
    const size_t chunk = size_t(1) << (4 + ((control >> 5) & 7));  // 16 .. 2048 bytes

    velmora::FrameDecoder* dec = nullptr;
    if (velmora::createFrameDecoder(&dec, options) != 0) return 0;
    std::vector<float> out(2 * 1152);
    std::vector<uint8_t> anc(velmora::FrameDecoder::ancillaryCapacity());
    size_t offset = 0;
    bool ended = false;
    for (size_t calls = 0; calls < size + 64; ++calls) {
        if (offset < size) {
            const size_t n = size - offset < chunk ? size - offset : chunk;
            offset += dec->feed(data + offset, uint32_t(n));
        }
        if (offset == size && !ended) {
            dec->endOfInput();
            ended = true;
        }
        uint32_t produced = 0, ancBytes = 0;
        const uint32_t status = integer ? dec->decodeInteger(out.data(), uint32_t(out.size() * 4), &produced,
                                                             anc.data(), &ancBytes, 0, 0, 0)
                                        : dec->decodeFloat(out.data(), uint32_t(out.size() * 4), &produced,
                                                           anc.data(), &ancBytes, 0, 0, 0);
        if (ancBytes > anc.size() || produced > out.size() * 4) __builtin_trap();
        if (status == 0x81010004u) {
            if (dec->takeRemainingAncillary(anc.data(), uint32_t(anc.size())) > anc.size()) __builtin_trap();
            break;
        }
    }
    delete dec;
    return 0;
}

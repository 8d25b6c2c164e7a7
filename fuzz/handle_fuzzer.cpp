// libFuzzer target for the decoder handle's whole path as the player drives it: init on the
// file's first bytes (stream analyser, Xing/VBRI tables, seek offsets), then decode calls with
// six output slots and surround requested, input offered in chunks, end of input, reset.
// The first byte chooses the chunk size and whether a seek-and-reset happens half way.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "surround_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    const size_t chunk = size_t(1) << (4 + (control & 7));  // 16 .. 2048 bytes
    const bool seekHalfWay = (control >> 3) & 1;

    velmora::SurroundDecoder* h = nullptr;
    if (velmora::surdecOpen(&h, 6) != 0) return 0;
    uint32_t head = 1;
    while (head * 2 <= size && head * 2 <= 65536) head *= 2;
    if (size > 0 && velmora::surdecInit(h, data, head, int64_t(size), 1) == 0) {
        velmora::SurdecInfo info;
        velmora::surdecInformation(h, &info);
        for (float percent : {0.0f, 12.5f, 50.0f, 99.9f, 100.0f}) {
            const int64_t offset = velmora::surdecSeekOffset(h, percent);
            if (offset < 0 || offset > int64_t(size)) __builtin_trap();
        }
    }
    std::vector<float> out(velmora::kSurdecMaxFrameFloats);
    std::vector<uint8_t> anc(velmora::kSurdecMaxAncillaryBytes);
    size_t offset = 0;
    bool ended = false, sought = false;
    for (size_t calls = 0; calls < size + 64; ++calls) {
        if (seekHalfWay && !sought && offset >= size / 2) {
            sought = true;
            velmora::surdecReset(h);
        }
        const uint32_t n = uint32_t(size - offset < chunk ? size - offset : chunk);
        if (n == 0 && !ended) {
            velmora::surdecEndOfInput(h);
            ended = true;
        }
        uint32_t consumed = 0, produced = 0, ancBytes = 0;
        int32_t surround = 2;
        const int32_t rc = velmora::surdecDecode(h, data + offset, n, &consumed, out.data(), uint32_t(out.size()),
                                                 &produced, &surround, 0, 0, anc.data(), uint32_t(anc.size()),
                                                 &ancBytes);
        if (consumed > n || produced > out.size() || ancBytes > anc.size()) __builtin_trap();
        offset += consumed;
        if (rc == velmora::kSurdecEndOfStream || rc == velmora::kSurdecError) break;
    }
    velmora::surdecClose(h);
    return 0;
}

// Running velmora_decoder from tests and reading what it wrote.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"

namespace vtest {

inline std::string decoderTool() { return builtProgram("tools/velmora_decoder"); }

#define VTEST_REQUIRE_DECODER_TOOL()                                                              \
    do {                                                                                          \
        if (!vtest::fileExists(vtest::decoderTool())) GTEST_SKIP() << "velmora_decoder not built"; \
    } while (0)

// The sample format a WAV file declares: format tag (the sub-format's for extensible files),
// bits per sample, whether it is WAVE_FORMAT_EXTENSIBLE, and its channel mask.
struct WavFormatInfo {
    uint16_t tag = 0;
    uint16_t bits = 0;
    bool extensible = false;
    uint32_t channelMask = 0;
};

inline bool readWavFormat(const std::string& path, WavFormatInfo& out) {
    const std::vector<uint8_t> b = readFile(path);
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 12, b.begin() + 16) != "fmt ")
        return false;
    auto get16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
    out.tag = get16(20);
    out.bits = get16(34);
    out.extensible = out.tag == 0xFFFE;
    if (out.extensible) {
        if (b.size() < 60) return false;
        out.channelMask = uint32_t(get16(40)) | uint32_t(get16(42)) << 16;
        out.tag = get16(44);
    }
    return true;
}

}  // namespace vtest

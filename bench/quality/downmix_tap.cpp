// The six-channel route with a tap on the MP3 encoder's input: encodes a six-channel 16-bit PCM
// WAV with the surround engine at 192000 bit/s (as velmora_encoder does) and writes, beside the
// Velmora MP3, the stereo down-mix exactly as the engine handed it to the MP3 encoder. The
// down-mix is the reference for scoring the route's audio path and the input of the peer encoder
// it is compared with.
//   velmora_downmix_tap SIX.wav OUT.mp3 DOWNMIX.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "surround_encoder.h"

namespace {

std::vector<int16_t> gDownmix;  // the tool's one run; the API table has no user pointer

int MP3ENC_CALL tapEncode(Mp3EncHandle handle, const float* input, int32_t inputCount, uint8_t* output,
                          int32_t outputSize, int32_t* bytesProduced, const uint8_t* ancillary, int32_t* ancillaryCount,
                          int32_t* markerRequest) {
    for (int32_t i = 0; i < inputCount; ++i)
        gDownmix.push_back(int16_t(std::clamp(std::lround(input[i]), -32768L, 32767L)));
    return mp3encEncode(handle, input, inputCount, output, outputSize, bytesProduced, ancillary, ancillaryCount,
                        markerRequest);
}

bool readWav(const char* path, int& rate, int& channels, std::vector<float>& samples) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t h[12];
    bool ok = std::fread(h, 1, 12, f) == 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4);
    int bits = 0;
    while (ok) {
        uint8_t c[8];
        if (std::fread(c, 1, 8, f) != 8) { ok = false; break; }
        const uint32_t size = c[4] | c[5] << 8 | c[6] << 16 | uint32_t(c[7]) << 24;
        std::vector<uint8_t> body(size + (size & 1));
        if (std::fread(body.data(), 1, body.size(), f) != body.size() && std::memcmp(c, "data", 4)) { ok = false; break; }
        if (!std::memcmp(c, "fmt ", 4) && size >= 16) {
            channels = body[2] | body[3] << 8;
            rate = int(body[4] | body[5] << 8 | body[6] << 16 | uint32_t(body[7]) << 24);
            bits = body[14] | body[15] << 8;
        } else if (!std::memcmp(c, "data", 4)) {
            if (bits != 16) { ok = false; break; }
            samples.resize(size / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(int16_t(body[2 * i] | body[2 * i + 1] << 8)) / 32768.0f;
            break;
        }
    }
    std::fclose(f);
    return ok && channels > 0 && rate > 0;
}

bool writeWav(const char* path, int rate, int channels, const std::vector<int16_t>& s) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
    auto u16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
    const uint32_t bytes = uint32_t(s.size() * 2);
    std::fwrite("RIFF", 1, 4, f); u32(36 + bytes); std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16); u16(1); u16(uint16_t(channels)); u32(uint32_t(rate)); u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2)); u16(16); std::fwrite("data", 1, 4, f); u32(bytes);
    for (int16_t v : s) u16(uint16_t(v));
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmora_downmix_tap SIX.wav OUT.mp3 DOWNMIX.wav\n");
        return 1;
    }
    int rate = 0, channels = 0;
    std::vector<float> in;
    if (!readWav(argv[1], rate, channels, in) || channels != 6) {
        std::fprintf(stderr, "velmora_downmix_tap: %s is not a six-channel 16-bit WAV\n", argv[1]);
        return 1;
    }
    Mp3EncApi api = kMp3EncLibrary;
    api.encode = tapEncode;
    SurroundEncoder* engine = nullptr;
    int32_t block = 0;
    if (surencOpenWithEncoder(&engine, rate, 192000, 6, 0, &api) != SURENC_OK || surencStart(engine, &block) != SURENC_OK) {
        std::fprintf(stderr, "velmora_downmix_tap: the engine refused the input\n");
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::vector<uint8_t> bytes(8192);
    size_t pos = 0;
    int32_t wanted = block;
    for (;;) {
        const int32_t offered = int32_t(std::min<size_t>(size_t(wanted), in.size() - pos));
        int32_t count = offered, produced = 0;
        if (offered == 0) wanted = 0;  // the engine leaves it unwritten while it drains
        std::vector<float> chunk(in.begin() + long(pos), in.begin() + long(pos + size_t(offered)));
        if (surencEncode(engine, chunk.data(), &count, &wanted, int32_t(bytes.size()), bytes.data(), &produced) != SURENC_OK) {
            std::fprintf(stderr, "velmora_downmix_tap: encoding failed\n");
            return 1;
        }
        std::fwrite(bytes.data(), 1, size_t(produced), out);
        pos += size_t(offered - count);
        if (offered == 0 && wanted == 0 && produced == 0) break;
    }
    surencClose(engine);
    std::fclose(out);
    return writeWav(argv[3], rate, 2, gDownmix) ? 0 : 1;
}

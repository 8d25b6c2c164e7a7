// velmora_decode_speed FILE.mp3 — decodes a whole file in memory through the decoder handle at
// six slots with surround requested, as a player does, and prints the CPU time, the real-time
// factor and how many allocations happened after the first frame (the per-frame path must make
// none).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "surround_decoder.h"

namespace {
// Counts every call of the replaced global operator new.
long long allocations = 0;
}

void* operator new(std::size_t n) {
    ++allocations;
    // A request of zero bytes still asks malloc for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms of delete free with std::free, matching the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_decode_speed FILE.mp3\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    std::vector<float> pcm(kSurdecMaxFrameFloats);

    const std::clock_t start = std::clock();
    SurroundDecoder* h = nullptr;
    uint32_t head = 1;
    while (head * 2 <= file.size() && head * 2 <= 65536) head *= 2;
    if (surdecOpen(&h, 6) != kSurdecOk || surdecInit(h, file.data(), head, int64_t(file.size()), 1) != kSurdecOk) return 1;
    SurdecInfo info{};
    surdecInformation(h, &info);
    size_t pos = 0;
    long long frames = 0, surroundCalls = 0, calls = 0, allocationsAfterFirst = -1;
    bool ended = false;
    for (;;) {
        // At most 16 KiB per call; once the file is used up the offer is 0, end of input is
        // signalled once, and the loop keeps calling until a call returns something other than
        // kSurdecOk.
        const uint32_t offer = uint32_t(std::min<size_t>(16384, file.size() - pos));
        if (offer == 0 && !ended) {
            surdecEndOfInput(h);
            ended = true;
        }
        uint32_t consumed = 0, produced = 0;
        // Surround is requested before every call; the call counts as surround when the value
        // comes back 2.
        int32_t surround = 2;
        const int32_t rc = surdecDecode(h, file.data() + pos, offer, &consumed, pcm.data(), uint32_t(pcm.size()),
                                        &produced, &surround, 0, 0, nullptr, 0, nullptr);
        pos += consumed;
        if (produced > 0) {
            // Produced counts floats over six slots, so dividing by 6 gives frames.
            frames += produced / 6;
            ++calls;
            surroundCalls += surround == 2;
            // The baseline is taken at the first call that produced output; later allocations are
            // charged to the per-frame path.
            if (allocationsAfterFirst < 0) allocationsAfterFirst = allocations;
        }
        if (rc != kSurdecOk) break;
    }
    // 0 when no frame was ever produced.
    const long long perFrame = allocations - (allocationsAfterFirst < 0 ? allocations : allocationsAfterFirst);
    surdecClose(h);
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    const double seconds = double(frames) / info.sampleRate;
    std::printf("%.1f s of audio, 6 channels at %d Hz, %lld of %lld frames surround: %.3f s CPU, %.0f x real time, "
                "%lld allocations after the first frame\n",
                seconds, int(info.sampleRate), surroundCalls, calls, cpu, seconds / cpu, perFrame);
    return 0;
}

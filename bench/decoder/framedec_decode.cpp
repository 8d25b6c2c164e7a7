// Decodes an MP3 file with the frame decoder into raw interleaved float (or 16-bit) samples, as
// a plain command-line decoder would: the peer-comparison driver of compare_mpg123.py. Reports
// the frames decoded and the allocations made after the decoder was created (there must be none).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

#include "frame_decoder.h"

namespace {
// Counts every call to the replaced operator new, and so every operator new[] as well, since that
// forwards here; the count is atomic.
std::atomic<long long> gAllocations{0};
}

// Replacing the global operator new sends every C++ allocation in the program through here. A
// zero-byte request asks malloc for one byte, so a null return always means failure, and failure
// throws std::bad_alloc.
void* operator new(size_t n) {
    ++gAllocations;
    if (void* p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// All four delete forms free, matching the malloc in operator new; deletions are not counted.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: velmora_framedec_decode IN.mp3 OUT.raw [--s16]\n");
        return 2;
    }
    // --s16 is recognised only as the third argument; anything else there leaves the output as
    // float.
    const bool s16 = argc > 3 && strcmp(argv[3], "--s16") == 0;
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        fprintf(stderr, "cannot create %s\n", argv[2]);
        fclose(in);
        return 1;
    }
    velmora::FrameDecoder* dec = nullptr;
    // The decoder is created before the baseline is read, so its own setup allocations are
    // excluded from the reported count.
    if (velmora::createFrameDecoder(&dec, {}) != 0) return 1;
    // The buffers are static, so they take no heap memory through the counted allocator; sizeof
    // pcm, 9216 bytes, is the capacity handed to the decoder.
    static uint8_t chunk[16384];
    static float pcm[2 * 1152];
    static uint8_t anc[velmora::FrameDecoder::kAncillaryCapacity];
    const long long allocationsAtOpen = gAllocations.load();
    size_t have = 0, used = 0;
    bool ended = false;
    long long frames = 0;
    for (;;) {
        // A refill happens only once the chunk is used up; after fread returns 0, endOfInput is
        // signalled once and ended stops further reads, while decoding goes on.
        if (used == have && !ended) {
            have = fread(chunk, 1, sizeof chunk, in);
            used = 0;
            if (have == 0) {
                dec->endOfInput();
                ended = true;
            }
        }
        // feed may accept fewer bytes than offered; used advances only by what it took, and the
        // rest is offered again on the next pass.
        used += dec->feed(chunk + used, uint32_t(have - used));
        uint32_t produced = 0, ancBytes = 0;
        // produced is written with element size 1 below, so it counts bytes, not samples.
        const uint32_t status = s16 ? dec->decodeInteger(pcm, sizeof pcm, &produced, anc, &ancBytes, 0, 0, 0)
                                    : dec->decodeFloat(pcm, sizeof pcm, &produced, anc, &ancBytes, 0, 0, 0);
        // Only this one status ends the loop; every other status, error or not, keeps decoding.
        if (status == 0x81010004u) break;
        // Statuses above 0xBFFFFFFF are reported with the current frame count, and the loop
        // continues.
        if (status > 0xBFFFFFFFu) fprintf(stderr, "frame %lld: status %08X\n", frames, status);
        if (produced) {
            fwrite(pcm, 1, produced, out);
            ++frames;
        }
    }
    // This is read before the decoder is deleted, so the figure covers only the decode loop.
    const long long allocationsAfterOpen = gAllocations.load() - allocationsAtOpen;
    delete dec;
    fclose(in);
    fclose(out);
    fprintf(stderr, "%lld frames, %lld allocations after open\n", frames, allocationsAfterOpen);
    return 0;
}

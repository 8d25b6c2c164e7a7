// libFuzzer target for the WAV library as the console encoder drives it: type detection and
// handler creation through the file subsystem, settings, the declared length, block reads of a
// size the input chooses, a seek back and a second read. Construction errors are exceptions of the
// TBException family by design; anything else (a crash, a sanitizer report, a read that claims
// more frames than its block) is a finding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tonbase.h"

namespace {

// One scratch file per fuzzing process; the library reads files by name.
const std::string& scratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/velmora-wav-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

void readThrough(TBFileInputHandler& input, int32_t channels, uint32_t blockFrames, size_t maxBlocks) {
    if (!input.SetBlockLength(blockFrames)) return;
    std::vector<float> block(size_t(blockFrames) * size_t(channels));
    for (size_t b = 0; b < maxBlocks; ++b) {
        input >> block.data();
        if (input.GetFramesRead() > blockFrames) __builtin_trap();
        if (!input.IsGood()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint32_t blockFrames = 1u + (uint32_t(control & 0x1F) << (control >> 5));  // 1 .. 3969
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    TBLibraryManager manager;
    const std::vector<int32_t> ids = manager.GetSubsystemTypeIds();
    if (ids.empty()) return 0;
    auto* files = dynamic_cast<TBFileSubsystem*>(manager.AcquireSubsystem(ids[0]));
    if (!files) return 0;
    try {
        int32_t handlerIndex = 0;
        TBFileInputHandler* input = files->CreateInputHandler(scratchPath(), handlerIndex);
        if (input) {
            uint32_t low = 0, high = 0;
            input->GetFileSize(low, high);
            int32_t rate = 0, channels = 0, reserved = 0, bytesPerFrame = 0;
            std::vector<int32_t> speakers;
            if (input->GetSettings(rate, channels, speakers, reserved, bytesPerFrame) && channels > 0 &&
                channels <= 64) {
                readThrough(*input, channels, blockFrames, 64);
                const uint64_t frames = (uint64_t(high) << 32) | low;
                if (input->Seek(uint32_t(frames / 2), uint32_t((frames / 2) >> 32))) readThrough(*input, channels, 7, 4);
            }
            files->DestroyHandler(input);
        }
    } catch (const TBException&) {
    }
    manager.ReleaseSubsystem(files);
    return 0;
}

// Cross-built for 32-bit Windows and run under wine by run_large_file_check.sh: reads
// frames of a WAV file given as arguments (past 2 GiB in the check) and prints them.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tonbase.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s file.wav frame...\n", argv[0]);
        return 2;
    }
    TBLibraryManager lm;
    auto* fs = dynamic_cast<TBFileSubsystem*>(lm.AcquireSubsystem(0));
    int32_t index = 0;
    TBFileInputHandler* in = fs->CreateInputHandler(argv[1], index);
    if (in == nullptr) {
        std::printf("refused: %s\n", fs->GetLastError().c_str());
        return 1;
    }
    int32_t rate, channels, reserved, bytesPerFrame;
    std::vector<int32_t> speakers;
    in->GetSettings(rate, channels, speakers, reserved, bytesPerFrame);
    uint32_t low, high;
    in->GetFileSize(low, high);
    std::printf("frames %u %u\n", low, high);
    in->SetBlockLength(1);
    std::vector<float> frame(static_cast<size_t>(channels));
    for (int i = 2; i < argc; ++i) {
        const uint32_t f = uint32_t(std::strtoul(argv[i], nullptr, 10));
        const bool found = in->Seek(f, 0);
        (*in) >> frame.data();
        std::printf("%u %d", f, int(found && in->IsGood()));
        for (float v : frame) std::printf(" %.9f", double(v));
        std::printf("\n");
    }
    lm.ReleaseSubsystem(fs);
    return 0;
}

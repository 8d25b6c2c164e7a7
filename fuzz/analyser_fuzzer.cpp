// libFuzzer target for the stream analyser: the first bytes of a file (ID3v2 skipping, the first
// header and its confirmation, Xing/Info and VBRI tables) with a file size the input chooses, then
// the information record and seek offsets over the whole range. An offset past the file's end or
// a negative length or bit rate is a finding.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>

#include "stream_analyser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    // The first 8 bytes: the claimed file size (anything from 0 up, often far beyond the bytes).
    uint64_t claimed = 0;
    memcpy(&claimed, data, 8);
    data += 8;
    size -= 8;
    const int64_t fileSize = int64_t(claimed >> 1);
    velmora::StreamAnalyser analyser;
    if (analyser.init(data, uint32_t(size), fileSize) != 1) return 0;
    velmora::StreamInfoRecord info;
    if (!analyser.information(&info)) __builtin_trap();
    if (info.bitrate < 0 || info.lengthMs < 0 || info.channels < 1 || info.channels > 2) __builtin_trap();
    for (float percent : {-5.0f, 0.0f, 0.4f, 1.0f, 12.5f, 33.3f, 50.0f, 98.99f, 99.5f, 100.0f, 250.0f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const int64_t offset = analyser.seekOffset(percent);
        if (offset < 0) __builtin_trap();
        // Never past the end of the file. A size that does not even reach the first header is no
        // size at all (0 is how callers say "unknown"): the stream's own byte count rules then.
        if (fileSize > analyser.streamStart() && offset > fileSize) __builtin_trap();
    }
    return 0;
}

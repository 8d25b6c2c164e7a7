// Scalefactor band boundaries of MPEG-1 Layer III (ISO/IEC 11172-3, Table B.8), in spectral
// lines: 22 long bands (23 edges) and 13 short bands (14 edges, per window).
#pragma once
#include <stdint.h>

namespace mp3 {

constexpr int kLongBands = 22;
constexpr int kShortBands = 13;

// Index: 0 = 44100 Hz, 1 = 48000 Hz, 2 = 32000 Hz (the header's sampling_frequency index).
constexpr int16_t kSfbLong[3][kLongBands + 1] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
};
constexpr int16_t kSfbShort[3][kShortBands + 1] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
};

}  // namespace mp3

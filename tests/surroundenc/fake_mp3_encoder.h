// A test double of the MP3 encoder library's entry points: it keeps every sample and ancillary
// count it is given, produces a few marker bytes per frame (never an MP3 stream) with one granule
// of pipeline delay, and ends the stream with -2 once drained. Behaviour switches let a test
// provoke each failure the engine must report.
#pragma once
#include <vector>

#include "surround_encoder.h"

namespace fake {

struct Options {
    int32_t reportedVersion = MP3ENC_API_VERSION;
    bool refuseOpen = false;
    int failEncodeAtCall = -1;      // call index (0-based) that returns 4
    int32_t ancillaryCapacityBits = 712;
    int32_t bytesPerFrame = 7;
};

struct Record {
    Mp3EncConfig config{};
    std::vector<float> samples;          // everything handed in, in order
    std::vector<int32_t> inputCounts;    // per call
    std::vector<int32_t> ancillaryCounts;
    int calls = 0;
    int zeroCalls = 0;
    bool open = false;
    bool closed = false;
};

// One fake is live per test; reset() clears it.
Options& options();
Record& record();
void reset();
extern const Mp3EncApi kApi;

}  // namespace fake

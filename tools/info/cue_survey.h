// What velmora_info learns from a stream: its frames through the decoder handle and, from each
// frame's ancillary bytes, the side-information packet read by the one payload reader, as a
// timeline of cue sets (two per MP3 frame); and the statistics of those cues.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "cue_types.h"
#include "erb_partition.h"
#include "surround_decoder.h"

namespace velmora::cli {
class ProgressLine;
}

// The cues of one 576-sample analysis frame; `valid` false where the frame had no readable packet.
struct CueFrame {
    bool valid = false;
    bool refined = false;  // levels at 3 dB resolution (else 6 dB)
    uint8_t active[velmora::kCueChannels] = {};
    uint8_t fine[velmora::kCueLevelPairs][velmora::kCueBands] = {};
    uint8_t icc[velmora::kCueBands] = {};
};

struct StreamSurvey {
    velmora::SurdecInfo info{};
    int64_t frames = 0;        // MP3 frames decoded
    int64_t sampleFrames = 0;  // samples per channel
    int64_t streamBytes = 0;   // bytes read behind any ID3v2 tag
    int64_t packets = 0;       // frames with a valid side-information packet
    int64_t unreadable = 0;    // frames whose packet was found (its CRC holds) but not readable
    int32_t packetMin = 0, packetMax = 0;
    int64_t packetBytes = 0;   // of the valid packets
    std::vector<CueFrame> cues;  // two per MP3 frame, in stream order

    double seconds() const { return info.sampleRate > 0 ? double(sampleFrames) / info.sampleRate : 0.0; }
};

// Reads the whole stream ("-": the standard input). False with `problem` when it holds no MPEG
// audio stream or cannot be read.
bool surveyStream(const std::string& name, StreamSurvey& out, std::string& problem, velmora::cli::ProgressLine& progress);

// The frequencies a cue band covers: its bins of the 1024-point transform, each half a bin wide
// to either side of its centre, within 0 Hz and half the sample rate.
struct BandRange {
    double low, high;
};
BandRange cueBandRange(const velmora::ErbPartition& bands, int band, int sampleRate);

// Level of a fine index in dB against L.
constexpr double cueLevelDb(int fine) { return 3.0 * (fine - velmora::kFineCentre); }

struct CueStatistics {
    int64_t frames = 0;       // analysis frames with cues
    double refinedShare = 0;  // of those, at 3 dB resolution
    double activity[velmora::kCueChannels] = {};  // share of the frames a channel is active in
    // Level against L over the frames in which the channel is active: mean and standard deviation.
    struct Level {
        int64_t count = 0;
        double mean = 0, spread = 0;
    } level[velmora::kCueLevelPairs][velmora::kCueBands];
    double coherence[velmora::kCueBands] = {};  // mean, 0 ... 1
};

CueStatistics cueStatistics(const std::vector<CueFrame>& cues);

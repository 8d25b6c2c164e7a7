// Stream analyser: from the first bytes of a file, the stream's bit rate, channels, sample rate
// and length, and the byte offset that belongs to a position in percent. Understands the Xing
// (also LAME's "Info") and VBRI variable-bitrate headers. Reached by the decoder handle through a
// tagged object handle (tag "Mp3I").
#pragma once
#include <stdint.h>

#include <vector>

#include "stream_header.h"

namespace velmora {

struct StreamInfoRecord {
    int32_t bitrate = 0;     // bit/s (average for variable-bitrate streams)
    int32_t channels = 0;
    int32_t sampleRate = 0;  // Hz
    int32_t lengthMs = 0;
    int32_t hasXing = 0;     // a Xing/Info header was found
    int32_t hasVbri = 0;     // a VBRI header was found
    int32_t hasSeekTable = 0;  // its table of contents is held and usable
};

class StreamAnalyser {
public:
    // `bytes` are the first bytes of the file (an ID3v2 tag at their start is skipped);
    // `fileSize` the size of the file from the first of those bytes. Returns 1 when a frame
    // header was found, 0 otherwise (also when memory for the seek table is short).
    int32_t init(const uint8_t* bytes, uint32_t length, int64_t fileSize);
    // Fills `out`; false before a successful init.
    bool information(StreamInfoRecord* out) const;
    // Byte offset, counted from the first byte given to init, of the position `percentage`
    // (0-100, clamped; NaN counts as 0). Never beyond the stream's end.
    int64_t seekOffset(float percentage) const;
    // Where the first frame header lies within the bytes given to init.
    int64_t streamStart() const { return start_; }

private:
    bool findFirstHeader(const uint8_t* bytes, uint32_t length);
    bool readVbri(const uint8_t* bytes, uint32_t length);
    void readXing(const uint8_t* bytes, uint32_t length);
    int64_t tableSeek(double percentage) const;

    bool valid_ = false;
    l3::FrameHeader header_;
    StreamInfoRecord info_;
    int64_t start_ = 0;
    int64_t streamBytes_ = 0;      // B: the header's byte count, else the file's bytes from start_
    uint32_t frameCount_ = 0;
    bool hasToc_ = false;
    uint8_t toc_[100] = {};
    uint32_t vbriFramesPerEntry_ = 0;
    std::vector<int64_t> vbriPositions_;  // start of table entry k, bytes from start_, capped at B
};

}  // namespace velmora

// ID3v2 tag skipping and the tag reader that gives playlist titles: ID3v2.2/2.3/2.4 text frames
// found by a byte-wise scan of the tag's first 1024 bytes, else an ID3v1 tag at the file's end.
#pragma once
#include <stdint.h>
#include <stdio.h>

namespace velmora {

constexpr int kTagFieldBytes = 100;

struct TagRecord {
    uint8_t id3v1[128];  // the last 128 bytes of the file when an ID3v1 tag was read
    uint8_t found;       // 1 when a title or artist was found (any ID3v1 tag counts)
    char title[kTagFieldBytes];
    char artist[kTagFieldBytes];
    char album[kTagFieldBytes];
    char comment[kTagFieldBytes];
    char track[kTagFieldBytes];
};

// Total length of an ID3v2 tag at the start of the file (its 10-byte header included), or 0.
// With a tag the file is left one byte before the audio (the decoder finds the first frame by
// its own sync search); without one at 0, or where a short read ended.
int64_t id3v2Skip(FILE* file);

// Clears the record and fills it from the file's tags; an unreadable file leaves it clear.
void readTags(const char* path, TagRecord& tags);

}  // namespace velmora

#include "id3_tags.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "file_io.h"

namespace velmora {
namespace {

constexpr int kScanBytes = 1024;  // the part of an ID3v2 tag searched for text frames
constexpr int kFrameSizeCap = 100;

// Copies `count` bytes from buf[start] into a field and terminates it. A count below 0 (a frame
// too short for its own header fields) gives an empty text; nothing is read beyond `length` nor
// written beyond the field.
void copyText(char* field, const uint8_t* buf, int length, int start, int count) {
    count = std::clamp(count, 0, kTagFieldBytes - 1);
    count = std::min(count, start < length ? length - start : 0);
    if (count > 0) std::memcpy(field, buf + start, size_t(count));
    field[count] = '\0';
}

struct FrameId {
    const char* id;
    size_t field;     // offset of the target field in TagRecord
    bool countsFound; // a title or an artist marks the record as found
};

constexpr FrameId kVersion2Frames[] = {
    {"TP1", offsetof(TagRecord, artist), true},  {"TT2", offsetof(TagRecord, title), true},
    {"TAL", offsetof(TagRecord, album), false},  {"TRK", offsetof(TagRecord, track), false},
    {"COM", offsetof(TagRecord, comment), false},
};
constexpr FrameId kVersion3Frames[] = {
    {"TIT2", offsetof(TagRecord, title), true},  {"TALB", offsetof(TagRecord, album), false},
    {"TPE1", offsetof(TagRecord, artist), true}, {"TRCK", offsetof(TagRecord, track), false},
    {"COMM", offsetof(TagRecord, comment), false},
};

char* fieldOf(TagRecord& tags, const FrameId& f) { return reinterpret_cast<char*>(&tags) + f.field; }

// Byte-wise scan: an identifier inside another frame's data matches too, and a later match
// overwrites an earlier one.
void scanId3v2(const uint8_t* buf, int length, TagRecord& tags) {
    if (length < 4) return;
    const int version = buf[3];
    for (int i = 0; i < length; ++i) {
        if (version == 2) {
            if (i + 6 > length) break;
            for (const FrameId& f : kVersion2Frames) {
                if (std::memcmp(buf + i, f.id, 3) != 0) continue;
                int size = (buf[i + 3] << 16) | (buf[i + 4] << 8) | buf[i + 5];
                size = std::min(size, kFrameSizeCap);
                // Past the 6-byte frame header and the text-encoding byte.
                copyText(fieldOf(tags, f), buf, length, i + 7, size - 1);
                if (f.countsFound) tags.found = 1;
            }
        } else if (version == 3 || version == 4) {
            if (i + 8 > length) break;
            for (const FrameId& f : kVersion3Frames) {
                if (std::memcmp(buf + i, f.id, 4) != 0) continue;
                // Read as 7 bits per byte for both versions.
                int64_t wide = (int64_t(buf[i + 4]) << 21) | (int64_t(buf[i + 5]) << 14) | (buf[i + 6] << 7) | buf[i + 7];
                const int size = int(std::min<int64_t>(wide, kFrameSizeCap));
                if (std::memcmp(f.id, "COMM", 4) == 0)
                    // Past the 10-byte header, the encoding byte, the language and an empty
                    // description's terminator.
                    copyText(fieldOf(tags, f), buf, length, i + 15, size - 5);
                else
                    copyText(fieldOf(tags, f), buf, length, i + 11, size - 1);
                if (f.countsFound) tags.found = 1;
            }
        } else {
            return;
        }
    }
}

// ID3v1: "TAG", title 3..32, artist 33..62, album 63..92, comment 97..124, track byte 126.
void readId3v1(FILE* f, TagRecord& tags) {
    const int64_t size = fileSize(f);
    if (size <= 128 || !fileSeek(f, size - 128, SEEK_SET)) return;
    if (std::fread(tags.id3v1, 1, 128, f) != 128) return;
    if (std::memcmp(tags.id3v1, "TAG", 3) != 0) return;
    tags.found = 1;
    std::memcpy(tags.artist, tags.id3v1 + 33, 30);
    std::memcpy(tags.title, tags.id3v1 + 3, 30);
    std::memcpy(tags.album, tags.id3v1 + 63, 30);
    std::memcpy(tags.comment, tags.id3v1 + 97, 28);
    std::snprintf(tags.track, sizeof tags.track, "%i", int(int8_t(tags.id3v1[126])));
}

void trimTrailingSpaces(char* field) {
    field[kTagFieldBytes - 1] = '\0';
    size_t n = std::strlen(field);
    while (n > 0 && field[n - 1] == ' ') field[--n] = '\0';
}

}  // namespace

int64_t id3v2Skip(FILE* file) {
    uint8_t header[10];
    if (!fileSeek(file, 0, SEEK_SET)) return 0;
    if (std::fread(header, 1, sizeof header, file) < sizeof header) return 0;
    if (std::memcmp(header, "ID3", 3) != 0) {
        fileSeek(file, 0, SEEK_SET);
        return 0;
    }
    // Header bytes 6 to 9: the tag size in 7 significant bits each, the header not counted.
    const int64_t length =
        (int64_t(header[6]) << 21) + (int64_t(header[7]) << 14) + (int64_t(header[8]) << 7) + header[9] + 10;
    fileSeek(file, length - 1, SEEK_SET);
    return length;
}

void readTags(const char* path, TagRecord& tags) {
    std::memset(&tags, 0, sizeof tags);
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) return;
    const int64_t tagLength = id3v2Skip(f);
    if (tagLength != 0) {
        uint8_t buf[kScanBytes];
        const size_t wanted = size_t(std::min<int64_t>(tagLength, kScanBytes));
        const int got = fileSeek(f, 0, SEEK_SET) ? int(std::fread(buf, 1, wanted, f)) : 0;
        scanId3v2(buf, got, tags);
    } else {
        readId3v1(f, tags);
    }
    trimTrailingSpaces(tags.artist);
    trimTrailingSpaces(tags.title);
    trimTrailingSpaces(tags.comment);
    trimTrailingSpaces(tags.album);
    std::fclose(f);
}

}  // namespace velmora

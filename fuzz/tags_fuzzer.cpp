// libFuzzer target for the plug-in's tag reader and titles: a file of any bytes (an ID3v2 tag with
// lying sizes, frames of size 0 or past the 1024-byte scan, an ID3v1 tag at the end), then the
// playlist title and the info box text built from what was read. A field without its terminator,
// a title or text longer than its buffer, or any sanitizer report is a finding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "id3_tags.h"
#include "titles.h"

namespace {

const std::string& scratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/velmora-tags-fuzz-XXXXXX.mp3";
        const int fd = mkstemps(name, 4);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

void requireTerminated(const char* field, size_t size) {
    if (memchr(field, 0, size) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    velmora::TagRecord tags;
    memset(&tags, 0xAB, sizeof tags);  // the reader must clear whatever was there
    velmora::readTags(scratchPath().c_str(), tags);
    if (tags.found > 1) __builtin_trap();
    for (const char* field : {tags.title, tags.artist, tags.album, tags.comment, tags.track})
        requireTerminated(field, velmora::kTagFieldBytes);

    char title[260];
    velmora::playlistTitle(scratchPath().c_str(), tags, true, title, sizeof title);
    requireTerminated(title, sizeof title);
    velmora::SurdecInfo info{};
    info.sampleRate = 44100;
    info.bitrate = 192000;
    info.surroundPresent = size > 0 && (data[0] & 1) ? 2 : 0;
    char text[512];  // smaller than the plug-in's buffer: cutting must be clean too
    velmora::infoBoxText(scratchPath().c_str(), info, tags, text, sizeof text);
    requireTerminated(text, sizeof text);
    return 0;
}

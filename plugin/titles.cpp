/*
 * Builds playlist titles and info-box text in caller buffers through append, which adds formatted
 * text after what is already there and never writes past size.
 */
#include "titles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace velmora {
namespace {

// Appends to the terminated text in out[size]; whatever does not fit is dropped.
void append(char* out, size_t size, const char* format, ...) {
    const size_t used = std::strlen(out);
    // A buffer with room only for its terminator is left as it is; otherwise vsnprintf cuts and
    // terminates what it adds.
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
}

}  // namespace

void titleFromPath(const char* path, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (path == nullptr) return;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    size_t length = std::strlen(name);
    // For "song.mp3" the length 8 becomes 4, giving "song"; a name such as "abc" is kept whole.
    if (length >= 4) length -= 4;
    if (length > size - 1) length = size - 1;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

void playlistTitle(const char* path, const TagRecord& tags, bool readTags, char* out, size_t size) {
    if (size == 0) return;
    if (tags.found != 0 && readTags) {
        // Cleared first, because append writes after the existing text.
        out[0] = '\0';
        append(out, size, "%s - %s", tags.artist, tags.title);
    } else {
        titleFromPath(path, out, size);
    }
}

void infoBoxText(const char* path, const SurdecInfo& info, const TagRecord& tags, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    append(out, size, "%s", path != nullptr ? path : "");
    // Only a surroundPresent of 2 is labelled Velmora; any other value is shown as mp3.
    append(out, size, info.surroundPresent == 2 ? "\n\nVelmora, %i Hz %i bps" : "\n\nmp3, %i Hz %i bps",
           int(info.sampleRate), int(info.bitrate));
    if (tags.found != 0)
        append(out, size, "\ntitle: %s\nartist: %s\nalbum: %s\ntrack: %s\ncomment: %s", tags.title, tags.artist,
               tags.album, tags.track, tags.comment);
}

}  // namespace velmora

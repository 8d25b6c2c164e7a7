// Playlist titles and the file-information text.
#pragma once
#include <stddef.h>

#include "id3_tags.h"
#include "surround_decoder.h"

namespace velmora {

// The file name after its last path separator without its last four characters (the extension
// and its dot); a name of fewer than four characters is kept whole. Cut to size-1 characters.
void titleFromPath(const char* path, char* out, size_t size);

// "artist - title" when the tags were found and reading them is on, else titleFromPath.
void playlistTitle(const char* path, const TagRecord& tags, bool readTags, char* out, size_t size);

// The info box text: the file name, the stream's kind, rate and bit rate, and the tags when
// found. Built in `out` alone, cut to size-1 characters.
void infoBoxText(const char* path, const SurdecInfo& info, const TagRecord& tags, char* out, size_t size);

}  // namespace velmora

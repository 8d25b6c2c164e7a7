// A file's stream information through a short-lived decoder handle of its own.
#pragma once
#include "surround_decoder.h"

namespace velmora {

// Bytes the player gives the decoder to find the stream, its header and its side information.
constexpr uint32_t kInitBytes = 8192;

// Fills `info` (all zero on failure); 0 on success, -1 when the file cannot be opened, holds fewer
// than kInitBytes bytes after its ID3v2 tag, or the decoder finds no stream in them.
int streamInformation(const char* path, SurdecInfo& info);

}  // namespace velmora

// Frame headers as the stream analyser reads them: the frame decoder's header fields, plus free
// format (bit rate index 0), and where the audio begins behind an ID3v2 tag.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "frame_header.h"

namespace velmora {

uint32_t readBigEndian16(const uint8_t* p);

// As l3::parseFrameHeader, but a free-format header (bitrate index 0) is accepted too, with
// bitrate and frameBytes 0: its size is the distance to the next header.
bool parseStreamHeader(uint32_t word, l3::FrameHeader* out);

// Bit rate of a free-format frame that is `frameBytes` long (padding included).
int32_t freeFormatBitrate(const l3::FrameHeader& h, int32_t frameBytes);

// Total size of an ID3v2 tag at `bytes` (header, body and footer), 0 when there is none.
// Needs the 10 header bytes; the tag itself may extend beyond `length`.
uint32_t id3v2TagBytes(const uint8_t* bytes, size_t length);

}  // namespace velmora

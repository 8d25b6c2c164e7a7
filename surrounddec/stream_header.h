// MPEG audio frame headers as the stream analyser reads them: field decoding, frame size and
// duration, and where the audio begins behind an ID3v2 tag.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace velmora {

// Bits two headers of one stream share: sync word, version, layer and sampling-frequency index.
constexpr uint32_t kConstantHeaderMask = 0xFFFE0C00u;

struct MpegHeader {
    uint32_t word = 0;
    int32_t version = 0;          // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int32_t layer = 0;            // 1, 2 or 3
    bool crcProtected = false;
    int32_t bitrateIndex = 0;     // 0 = free format
    int32_t bitrate = 0;          // bit/s, 0 for free format
    int32_t sampleRate = 0;       // Hz
    int32_t padding = 0;          // 0 or 1 slot
    int32_t channelMode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t channels = 0;
    int32_t samplesPerFrame = 0;
    int32_t frameBytes = 0;       // 0 for free format (not derivable from the header)
};

uint32_t readBigEndian32(const uint8_t* p);
uint32_t readBigEndian16(const uint8_t* p);

// False for anything that cannot start a frame: no sync, reserved version, layer or sampling
// frequency, bitrate index 15.
bool parseMpegHeader(uint32_t word, MpegHeader* out);

// Bit rate of a free-format frame that is `frameBytes` long (padding included).
int32_t freeFormatBitrate(const MpegHeader& h, int32_t frameBytes);

// Total size of an ID3v2 tag at `bytes` (header, body and footer), 0 when there is none.
// Needs the 10 header bytes; the tag itself may extend beyond `length`.
uint32_t id3v2TagBytes(const uint8_t* bytes, size_t length);

}  // namespace velmora

// Surround decoder handle: MP3 bytes in, interleaved float PCM out (full scale +-1.0), six slots
// per sample frame (0 left, 1 right, 2 centre, 3 low-frequency effects, 4 left surround,
// 5 right surround) or, opened with 0 output channels, the stream's own channels.
//
// Calling order: surdecOpen -> surdecInit -> surdecInformation -> surdecDecode ... (for a seek:
// surdecSeekOffset, reposition the input, surdecReset) ... surdecEndOfInput once the caller's
// file has no more bytes -> surdecClose. A handle is used by one thread at a time.
//
// Output runs one frame behind the input: each decode call hands out the frame before the one it
// decoded, together with that frame's ancillary bytes (they become known with the next frame).
//
// Six slots (or more): the synthesiser rebuilds six channels from each frame's side information
// and otherwise plays the stereo in slots 0 and 1. Both paths run through the same fixed delay
// of one granule (576 sample frames), so switching between them never jumps; the handle hides
// that delay: after open, init and reset the first call hands out 576 sample frames fewer, and
// at the end of the stream one more call (result 0) hands out the last 576 before
// kSurdecEndOfStream. The output therefore lines up sample for sample with what a plain MP3
// decoder makes of the stream. The side-information packet is not part of the ancillary bytes
// handed out; the bytes around it are.
//
// The surround switch of surdecDecode is a request in and a status out. Before each call set it
// to 2 if surround is wanted (anything else asks for stereo); after the call it tells whether
// that frame was synthesised as surround (2) or played as stereo (0), for instance because the
// frame's side information was missing or damaged. Hand in the request afresh on every call,
// never the status of the previous call: a caller that feeds the status back stays in stereo
// for good after a single frame without usable side information. After a frame played as
// stereo, surround resumes one frame later.
#pragma once
#include <stdint.h>

namespace velmora {

struct SurroundDecoder;

// Results of the entry points.
enum SurdecResult : int32_t {
    kSurdecOk = 0,
    kSurdecNoMemory = 1,        // open: the handle itself could not be allocated
    kSurdecFailed = 2,          // open: a component failed; init: length not a power of two
    kSurdecStreamRejected = 4,  // init: no MPEG audio stream in the bytes
    kSurdecError = 8,           // decoder or synthesiser error, invalid handle or arguments
    kSurdecEndOfStream = 15,
};

// Ten 32-bit words, as the player reads them.
struct SurdecInfo {
    int32_t bitrate;          // bit/s
    int32_t streamChannels;   // 1 or 2
    int32_t outputChannels;   // the synthesiser's slots, else the stream's channels
    int32_t sampleRate;       // Hz
    int32_t lengthMs;
    int32_t hasXing;          // stream analyser: Xing/Info header found
    int32_t hasVbri;          // stream analyser: VBRI header found
    int32_t hasSeekTable;     // stream analyser: a usable table of contents
    int32_t surroundPresent;  // 2 when spatial side information was found and accepted
    int32_t surroundDecoded;  // 2 while the last frame was synthesised as surround
};
static_assert(sizeof(SurdecInfo) == 40);

struct SurdecVersion {
    const char* buildDate;  // "Jul  1 2005"
    const char* version;    // "4.0.0"
};

// Largest frame of PCM in floats at six slots (MPEG-1: 1152 sample frames).
constexpr uint32_t kSurdecMaxFrameFloats = 1152 * 6;
// Largest ancillary block a decode call hands out.
constexpr uint32_t kSurdecMaxAncillaryBytes = 2048;

// outputChannels: 0 for the stream's own channels, 1-8 for that many slots (the player uses 6).
int32_t surdecOpen(SurroundDecoder** handle, int32_t outputChannels);
// bytes: the file's first bytes (a power of two from 1 to 65536 of them); fileSize: the size of
// the file counted from the first of those bytes; preScan: look for side information in them.
int32_t surdecInit(SurroundDecoder* handle, const uint8_t* bytes, uint32_t length, int64_t fileSize,
                   int32_t preScan);
int32_t surdecInformation(const SurroundDecoder* handle, SurdecInfo* info);
// Feeds `inputBytes` (the count taken is returned in *consumed; offer the rest again) and hands
// out at most one frame: *produced floats (0 while the decoder needs more input). `capacity` is
// in floats and must hold one frame of the output layout (kSurdecMaxFrameFloats always does).
// *surround: the request in (2 asks for surround), the status out (2 when the frame was
// synthesised as surround, else 0); may be null (stereo). See above: a fresh request each call. ancillary (capacity ancillaryCapacity, may be null) receives the frame's
// ancillary bytes, *ancillaryBytes their count.
int32_t surdecDecode(SurroundDecoder* handle, const uint8_t* input, uint32_t inputBytes, uint32_t* consumed,
                     float* output, uint32_t capacity, uint32_t* produced, int32_t* surround,
                     int32_t outputScaling, int32_t lfeAttenuation, uint8_t* ancillary,
                     uint32_t ancillaryCapacity, uint32_t* ancillaryBytes);
// Byte offset for a position in percent (0-100), counted like the bytes given to init.
int64_t surdecSeekOffset(const SurroundDecoder* handle, float percentage);
// The caller's file has no more bytes beyond those offered so far.
int32_t surdecEndOfInput(SurroundDecoder* handle);
// Non-zero once the stream has ended and the decoder holds neither input nor output: the samples
// the synthesis still holds back at the end leave with one more decode call before this says so.
int32_t surdecInputEnded(const SurroundDecoder* handle);
// Drops the input, the held frame and the end state; the next decode starts a new stream position.
int32_t surdecReset(SurroundDecoder* handle);
// Releases everything; 0 also for a null handle, 8 when a component reported an error.
int32_t surdecClose(SurroundDecoder* handle);
// The last status code the frame decoder returned (see surdecStatusText).
uint32_t surdecLastStatus(const SurroundDecoder* handle);

// Text of a decoder status code; "(Vu3Rev) unknown SSC" for codes outside the table.
const char* surdecStatusText(uint32_t code);
const SurdecVersion* surdecVersion();

}  // namespace velmora

// Tagged object handles: the decoder handle reaches its frame decoder and stream analyser only
// through a small record of a four-byte tag and the object pointer. Every operation compares the
// tag and requires an object first, so a stale, zeroed or forged handle is refused with
// kSscInvalidHandle (queries answer 0, false or null) instead of being followed.
#pragma once
#include <stdint.h>

#include "frame_decoder.h"
#include "status_codes.h"
#include "stream_analyser.h"

namespace velmora {

template <typename Object>
struct TaggedHandle {
    char tag[4];
    Object* object;
};
using FrameDecoderHandle = TaggedHandle<FrameDecoder>;
using StreamAnalyserHandle = TaggedHandle<StreamAnalyser>;

inline constexpr char kFrameDecoderTag[4] = {'s', 'i', 'r', '\0'};
inline constexpr char kStreamAnalyserTag[4] = {'M', 'p', '3', 'I'};

// Frame decoder ("sir\0"). Create takes ownership of `decoder` (also when it fails).
uint32_t frameDecoderHandleCreate(FrameDecoderHandle** out, FrameDecoder* decoder);
uint32_t frameDecoderHandleDestroy(FrameDecoderHandle* handle);
bool frameDecoderHandleValid(const FrameDecoderHandle* handle);
uint32_t frameDecoderReset(FrameDecoderHandle* handle);
uint32_t frameDecoderDecodeFloat(FrameDecoderHandle* handle, float* out, uint32_t capacityBytes,
                                 uint32_t* producedBytes, uint8_t* ancillary, uint32_t* ancillaryBytes);
uint32_t frameDecoderFeed(FrameDecoderHandle* handle, const uint8_t* bytes, uint32_t length, uint32_t* taken);
uint32_t frameDecoderEndOfInput(FrameDecoderHandle* handle);
bool frameDecoderInputExhausted(const FrameDecoderHandle* handle);
uint32_t frameDecoderTakeRemainingAncillary(FrameDecoderHandle* handle, uint8_t* ancillary, uint32_t capacity);
const FrameInfo* frameDecoderLastFrame(const FrameDecoderHandle* handle);

// Stream analyser ("Mp3I").
uint32_t streamAnalyserHandleCreate(StreamAnalyserHandle** out);
uint32_t streamAnalyserHandleDestroy(StreamAnalyserHandle* handle);
int32_t streamAnalyserInit(StreamAnalyserHandle* handle, const uint8_t* bytes, uint32_t length, int64_t fileSize);
bool streamAnalyserInformation(const StreamAnalyserHandle* handle, StreamInfoRecord* out);
int64_t streamAnalyserSeekOffset(const StreamAnalyserHandle* handle, float percentage);

}  // namespace velmora

/*
 * Wraps frame decoder and stream analyser objects in small tagged records and exposes their
 * operations as free functions. wrap takes ownership of the object, copies the four-byte tag into
 * a new record and passes it out. checked compares the tag before each forwarding call. destroy
 * deletes the object, zeroes the tag and deletes the record. A null or wrongly tagged handle
 * therefore gets kSscInvalidHandle, or a 0, false or null answer, instead of being followed.
 */
#include "tagged_handle.h"

#include <cstring>
#include <new>

namespace velmora {
namespace {

template <typename Object>
Object* checked(const TaggedHandle<Object>* handle, const char (&tag)[4]) {
    // memcmp compares all four bytes, including the '\0' of kFrameDecoderTag, so a record whose
    // first three bytes match but whose fourth differs is refused.
    if (handle == nullptr || std::memcmp(handle->tag, tag, 4) != 0) return nullptr;
    return handle->object;
}

template <typename Object>
uint32_t wrap(TaggedHandle<Object>** out, Object* object, const char (&tag)[4]) {
    // With nowhere to store the handle, the object is still deleted, so the caller gives up
    // ownership on every path, failures included.
    if (out == nullptr) {
        delete object;
        return kSscBadParameter;
    }
    *out = nullptr;
    // A null object is reported as out of memory, since streamAnalyserHandleCreate passes its
    // nothrow allocation straight in.
    if (object == nullptr) return kSscNoMemory;
    auto* handle = new (std::nothrow) TaggedHandle<Object>;
    if (handle == nullptr) {
        delete object;
        return kSscNoMemory;
    }
    std::memcpy(handle->tag, tag, 4);
    handle->object = object;
    *out = handle;
    return kSscSuccess;
}

template <typename Object>
uint32_t destroy(TaggedHandle<Object>* handle, const char (&tag)[4]) {
    Object* object = checked(handle, tag);
    if (object == nullptr) return kSscInvalidHandle;
    delete object;
    // A freed handle must not pass the check again should someone keep its address.
    std::memset(handle->tag, 0, 4);
    handle->object = nullptr;
    delete handle;
    return kSscSuccess;
}

}  // namespace

uint32_t frameDecoderHandleCreate(FrameDecoderHandle** out, FrameDecoder* decoder) {
    return wrap(out, decoder, kFrameDecoderTag);
}
uint32_t frameDecoderHandleDestroy(FrameDecoderHandle* handle) { return destroy(handle, kFrameDecoderTag); }

bool frameDecoderHandleValid(const FrameDecoderHandle* handle) { return checked(handle, kFrameDecoderTag) != nullptr; }

uint32_t frameDecoderReset(FrameDecoderHandle* handle) {
    FrameDecoder* d = checked(handle, kFrameDecoderTag);
    return d ? d->reset() : kSscInvalidHandle;
}

uint32_t frameDecoderDecodeFloat(FrameDecoderHandle* handle, float* out, uint32_t capacityBytes,
                                 uint32_t* producedBytes, uint8_t* ancillary, uint32_t* ancillaryBytes) {
    *producedBytes = 0;
    *ancillaryBytes = 0;
    FrameDecoder* d = checked(handle, kFrameDecoderTag);
    if (d == nullptr) return kSscInvalidHandle;
    return d->decodeFloat(out, capacityBytes, producedBytes, ancillary, ancillaryBytes, 0, 0, 0);
}

uint32_t frameDecoderFeed(FrameDecoderHandle* handle, const uint8_t* bytes, uint32_t length, uint32_t* taken) {
    *taken = 0;
    FrameDecoder* d = checked(handle, kFrameDecoderTag);
    if (d == nullptr) return kSscInvalidHandle;
    // A zero length never reaches feed, leaving taken at 0.
    if (length > 0) *taken = d->feed(bytes, length);
    return kSscSuccess;
}

uint32_t frameDecoderEndOfInput(FrameDecoderHandle* handle) {
    FrameDecoder* d = checked(handle, kFrameDecoderTag);
    if (d == nullptr) return kSscInvalidHandle;
    d->endOfInput();
    return kSscSuccess;
}

bool frameDecoderInputExhausted(const FrameDecoderHandle* handle) {
    const FrameDecoder* d = checked(handle, kFrameDecoderTag);
    return d != nullptr && d->inputExhausted();
}

uint32_t frameDecoderTakeRemainingAncillary(FrameDecoderHandle* handle, uint8_t* ancillary, uint32_t capacity) {
    FrameDecoder* d = checked(handle, kFrameDecoderTag);
    return d ? d->takeRemainingAncillary(ancillary, capacity) : 0;
}

const FrameInfo* frameDecoderLastFrame(const FrameDecoderHandle* handle) {
    const FrameDecoder* d = checked(handle, kFrameDecoderTag);
    // The pointer refers into the decoder and must not be used after frameDecoderHandleDestroy
    // deletes it.
    return d ? &d->lastFrame() : nullptr;
}

uint32_t streamAnalyserHandleCreate(StreamAnalyserHandle** out) {
    // If this allocation fails, wrap receives null and returns kSscNoMemory with *out set to null.
    return wrap(out, new (std::nothrow) StreamAnalyser, kStreamAnalyserTag);
}
uint32_t streamAnalyserHandleDestroy(StreamAnalyserHandle* handle) { return destroy(handle, kStreamAnalyserTag); }

int32_t streamAnalyserInit(StreamAnalyserHandle* handle, const uint8_t* bytes, uint32_t length, int64_t fileSize) {
    StreamAnalyser* a = checked(handle, kStreamAnalyserTag);
    // An invalid handle answers 0 rather than a status code.
    return a ? a->init(bytes, length, fileSize) : 0;
}

bool streamAnalyserInformation(const StreamAnalyserHandle* handle, StreamInfoRecord* out) {
    const StreamAnalyser* a = checked(handle, kStreamAnalyserTag);
    return a != nullptr && a->information(out);
}

int64_t streamAnalyserSeekOffset(const StreamAnalyserHandle* handle, float percentage) {
    const StreamAnalyser* a = checked(handle, kStreamAnalyserTag);
    return a ? a->seekOffset(percentage) : 0;
}

}  // namespace velmora

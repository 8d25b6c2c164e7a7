// Texts of the decoder status codes and the library's version record.
#include "status_codes.h"
#include "surround_decoder.h"

namespace velmora {
namespace {

// Pairs one status code with its fixed text. The table below is scanned in order, so if a code
// were listed twice only its first entry would ever be returned.
struct StatusText {
    uint32_t code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {kSscSuccess, "(Vu3Rev) success: no error"},
    {kSscBadParameter, "(Vu3Rev) error: at least one parameter is wrong"},
    {kSscNoMemory, "(Vu3Rev) error: not enough memory"},
    {kSscInvalidHandle, "(Vu3Rev) error: invalid handle"},
    {kSscIoGeneric, "(Vu3Rev) error: I/O - generic error"},
    {kSscIoOpenFailed, "(Vu3Rev) error: I/O - open failed"},
    {kSscIoCloseFailed, "(Vu3Rev) error: I/O - close failed"},
    {kSscIoReadError, "(Vu3Rev) error: I/O - read error"},
    {kSscCrcError, "(Vu3Rev) info: Decoder - CRC error"},
    {kSscNotEnoughMainData, "(Vu3Rev) info: Decoder - not enough main data present"},
    {kSscDecoderGeneric, "(Vu3Rev) error: Decoder - generic error"},
    {kSscWrongLayer, "(Vu3Rev) error: Decoder - wrong MPEG layer"},
    {kSscBufferTooSmall, "(Vu3Rev) error: Decoder - buffer is too small"},
    {kSscSyncSearched, "(Vu3Rev) warning: Decoder - sync searched"},
    {kSscSyncLost, "(Vu3Rev) warning: Decoder - sync lost"},
    {kSscSyncNeedData, "(Vu3Rev) warning: Decoder - sync need data"},
    {kSscSyncEof, "(Vu3Rev) warning: Decoder - sync eof"},
};

// Handed out by address from surdecVersion; both strings are compile-time literals.
constexpr SurdecVersion kVersion = {"Jul  1 2005", "4.0.0"};

}  // namespace

// Linear scan returning the first matching entry; any code without an entry gets the fallback
// text. Every returned pointer refers to a string literal, so callers must not free it and may
// keep it for the program's lifetime.
const char* surdecStatusText(uint32_t code) {
    for (const StatusText& entry : kStatusTexts)
        if (entry.code == code) return entry.text;
    return "(Vu3Rev) unknown SSC";
}

// Returns the address of a namespace-scope constant, so every call yields the same pointer and the
// record outlives all callers.
const SurdecVersion* surdecVersion() { return &kVersion; }

}  // namespace velmora

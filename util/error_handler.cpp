#include "error_handler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "aligned_alloc.h"

namespace {

// Longest formatted message, terminator included.
constexpr int kMessageCapacity = 512;

// Stands for a chain that could not be built for lack of memory. Never written to and never
// released, so callers still see a failure when nothing else can be allocated.
const ErrorRecord kFallbackRecord = {
    const_cast<char*>("errorhnd"),
    0,
    const_cast<char*>("error()"),
    const_cast<char*>("errorhnd: the error handler has run out of memory"),
    nullptr,
};

ErrorRecord* fallbackRecord() { return const_cast<ErrorRecord*>(&kFallbackRecord); }

// The part after the last separator: backslash as on Windows, and slash, which __FILE__ carries
// on Linux and with mingw.
const char* baseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    return name;
}

void freeRecord(ErrorRecord* record) {
    alignedFree(record->file);
    alignedFree(record->context);
    alignedFree(record->message);
    alignedFree(record);
}

// A record without message; a failed copy of the file name or context leaves that field null
// rather than losing the whole record.
ErrorRecord* newRecord(const char* path, int32_t line, const char* context) {
    auto* record = static_cast<ErrorRecord*>(ALIGNED_CALLOC(1, sizeof(ErrorRecord)));
    if (!record) return nullptr;
    record->file = path ? errorStrDup(baseName(path)) : nullptr;
    record->line = line;
    record->context = errorStrDup(context);
    return record;
}

}  // namespace

char* errorStrDup(const char* text) {
    if (!text) return nullptr;
    size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(ALIGNED_MALLOC(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

ErrorRecord* errorNew(const char* path, int32_t line, const char* context, const char* format, ...) {
    char message[kMessageCapacity];
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    ErrorRecord* record = newRecord(path, line, context);
    if (!record) return fallbackRecord();
    record->message = errorStrDup(message);
    if (!record->message) {
        freeRecord(record);
        return fallbackRecord();
    }
    return record;
}

ErrorRecord* errorAddContext(const char* path, int32_t line, const char* context, ErrorRecord* chain) {
    // The fallback record is shared and constant: it can carry no further records.
    if (!chain || chain == fallbackRecord()) return chain;
    ErrorRecord* record = newRecord(path, line, context);
    if (!record) return chain;
    ErrorRecord* last = chain;
    while (last->next) last = last->next;
    last->next = record;
    return chain;
}

void errorFree(ErrorRecord* chain) {
    while (chain && chain != fallbackRecord()) {
        ErrorRecord* next = chain->next;
        freeRecord(chain);
        chain = next;
    }
}

const char* errorDescribe(const ErrorRecord* chain, char* buf, int32_t size) {
    if (!buf || size <= 0) return buf;
    if (!chain) {
        std::snprintf(buf, size_t(size), "no error");
        return buf;
    }
    std::snprintf(buf, size_t(size), "%s (%s:%d)", chain->message ? chain->message : "(no message)",
                  chain->file ? chain->file : "?", static_cast<int>(chain->line));
    return buf;
}

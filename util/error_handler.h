// Chained error records: a failing function returns a new chain instead of a status code,
// and every caller that passes the failure on appends a record with its own position.
// A null chain means success. The facility never prints.
#pragma once
#include <stdint.h>

struct ErrorRecord {
    char* file;          // part of the source path after its last backslash (or slash)
    int32_t line;
    char* context;       // may be null
    char* message;       // only in the first record of a chain
    ErrorRecord* next;
};

// printf-style; the message is formatted into a bounded 512-byte buffer.
ErrorRecord* errorNew(const char* path, int32_t line, const char* context, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
ErrorRecord* errorAddContext(const char* path, int32_t line, const char* context, ErrorRecord* chain);
char* errorStrDup(const char* text);
// Releases every record of a chain and its texts; the constant fallback record is never released.
void errorFree(ErrorRecord* chain);
// Writes "message (file:line)" of the chain's first record into buf (bounded); returns buf.
const char* errorDescribe(const ErrorRecord* chain, char* buf, int32_t size);

#define ERROR_NEW(...) errorNew(__FILE__, __LINE__, nullptr, __VA_ARGS__)
#define ERROR_ADD(chain) errorAddContext(__FILE__, __LINE__, nullptr, (chain))

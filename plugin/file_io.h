// 64-bit positioning of C file streams on both systems.
#pragma once
#include <stdint.h>
#include <stdio.h>

namespace velmora {

inline bool fileSeek(FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence) == 0;
#else
    return fseeko(f, off_t(offset), whence) == 0;
#endif
}

inline int64_t fileTell(FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}

// Size of the file in bytes (the position is left at the end), -1 when it cannot be found.
inline int64_t fileSize(FILE* f) { return fileSeek(f, 0, SEEK_END) ? fileTell(f) : -1; }

}  // namespace velmora

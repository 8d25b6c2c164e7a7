// A C-library FILE with 64-bit positions on every platform (files past 2 GiB are
// normal for long multichannel recordings, also in the 32-bit Windows build).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tb_exception.h"

class TBFileStream {
public:
    TBFileStream() = default;
    ~TBFileStream() { Close(); }
    TBFileStream(const TBFileStream&) = delete;
    TBFileStream& operator=(const TBFileStream&) = delete;

    bool Open(const TBString& name, const char* mode);
    // False when the stream could not write out what it held (or was not open).
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

    bool Seek(int64_t offset);
    int64_t Tell();
    // The size of the file in bytes, or -1; the position is left unchanged.
    int64_t Size();
    // Reads up to `bytes` bytes at `offset`; returns how many were read.
    size_t ReadAt(int64_t offset, void* destination, size_t bytes);
    // Writes everything at the current position or returns false.
    bool Write(const void* source, size_t bytes);
    bool WriteAt(int64_t offset, const void* source, size_t bytes);
    bool Flush();

private:
    std::FILE* file_ = nullptr;
};

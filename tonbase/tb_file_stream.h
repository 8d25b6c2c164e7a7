// A C-library FILE with 64-bit positions on every platform (files past 2 GiB are
// normal for long multichannel recordings, also in the 32-bit Windows build).
//
// The name "-" stands for the standard input (mode "rb") or output (mode "wb"), in binary mode.
// When that stream is a pipe or a terminal it can only be read or written in order: such a
// sequential stream has no size, keeps its first kRetainedBytes so that a reader may go back
// into its head (the chunk headers of a file), and fails any other step backwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tb_exception.h"

class TBFileStream {
public:
    static constexpr const char* kStandardStreamName = "-";
    static constexpr size_t kRetainedBytes = size_t(1) << 20;

    TBFileStream() = default;
    ~TBFileStream() { Close(); }
    TBFileStream(const TBFileStream&) = delete;
    TBFileStream& operator=(const TBFileStream&) = delete;

    bool Open(const TBString& name, const char* mode);
    // False when the stream could not write out what it held (or was not open). The standard
    // streams are flushed, never closed.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }
    bool IsSequential() const { return sequential_; }

    bool Seek(int64_t offset);
    int64_t Tell();
    // The size of the file in bytes, or -1 (always for a sequential stream); the position is
    // left unchanged.
    int64_t Size();
    // Reads up to `bytes` bytes at `offset`; returns how many were read.
    size_t ReadAt(int64_t offset, void* destination, size_t bytes);
    // Writes everything at the current position or returns false.
    bool Write(const void* source, size_t bytes);
    bool WriteAt(int64_t offset, const void* source, size_t bytes);
    bool Flush();

private:
    size_t readSequential(int64_t offset, uint8_t* destination, size_t bytes);
    size_t pull(uint8_t* destination, size_t bytes);

    std::FILE* file_ = nullptr;
    bool standard_ = false;
    bool sequential_ = false;
    int64_t position_ = 0;        // sequential streams: bytes read or written so far
    std::vector<uint8_t> head_;  // sequential input: its first bytes, up to kRetainedBytes
};

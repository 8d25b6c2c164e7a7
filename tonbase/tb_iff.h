// Reader of the chunk structure shared by RIFF (little-endian) and IFF FORM/CAT
// (big-endian) files: every chunk's place, size and direct sub-chunks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tb_file_stream.h"

class TBIFFChunk {
public:
    using Id = std::array<char, 4>;

    const Id& GetId() const { return id_; }
    bool HasId(const char* id) const;
    // For containers ("RIFF", "FORM", "CAT "): the four-character type after the size.
    const Id& GetType() const { return type_; }
    bool IsContainer() const { return container_; }
    int64_t GetStart() const { return start_; }
    // The body size as stored.
    uint32_t GetSize() const { return size_; }
    // Start + 8 + size + pad byte: where the next chunk begins.
    int64_t GetEnd() const { return end_; }
    // The end clipped to the file: a declared size running past the file ends there. On a
    // sequential stream the file's end is not known: the declared end stands, and a size of
    // 0xFFFFFFFF (what a writer that cannot go back leaves) runs to the end of the stream.
    int64_t GetAvailableEnd() const { return availableEnd_; }
    bool IsTruncated() const { return availableEnd_ < end_; }
    int64_t GetBodyStart() const { return start_ + (container_ ? 12 : 8); }
    // Bytes of the body present in the file (pad byte included).
    int64_t GetAvailableBodySize() const;
    bool IsBigEndian() const { return bigEndian_; }
    const std::vector<TBIFFChunk>& GetSubChunks() const { return subChunks_; }

private:
    friend class TBIFF;
    Id id_{};
    Id type_{};
    bool container_ = false;
    bool bigEndian_ = false;  // byte order of this chunk's own size field
    int64_t start_ = 0;
    uint32_t size_ = 0;
    int64_t end_ = 0;
    int64_t availableEnd_ = 0;
    std::vector<TBIFFChunk> subChunks_;
};

class TBIFF {
public:
    TBIFF() = default;
    TBIFF(const TBIFF&) = delete;
    TBIFF& operator=(const TBIFF&) = delete;

    // Opens the file ("rb") and parses it; the outermost chunk must be a container.
    bool Open(const TBString& fileName);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    // A stream read in order (see TBFileStream): its chunks are parsed only up to the first
    // one that reaches past the retained head, whose body is then read as it arrives.
    bool IsSequential() const { return file_.IsSequential(); }
    // The size of the file, or kUnknownSize for a sequential stream.
    int64_t GetFileSize() const { return fileSize_; }
    static constexpr int64_t kUnknownSize = INT64_MAX;
    const TBIFFChunk& GetRoot() const { return root_; }

    // The outermost chunk if its identifier matches, else its first direct sub-chunk
    // with that identifier; deeper levels are not searched. Null when absent.
    const TBIFFChunk* FindChunk(const char* id) const;

    // The whole body present in the file, up to `capacity` bytes; returns the count read.
    size_t ReadChunkBody(const TBIFFChunk& chunk, void* destination, size_t capacity);
    // Reads `count` bytes from body start + `offset`, clipped to the chunk's end in the
    // file. False when the position is at or past that end or the read failed;
    // `bytesRead` holds what was read either way.
    bool ReadChunkAt(const TBIFFChunk& chunk, void* destination, int64_t offset, size_t count, size_t& bytesRead);

private:
    bool parseChunk(int64_t start, bool bigEndian, int depth, TBIFFChunk& chunk);

    TBFileStream file_;
    int64_t fileSize_ = 0;
    size_t chunkBudget_ = 0;
    TBIFFChunk root_;
};

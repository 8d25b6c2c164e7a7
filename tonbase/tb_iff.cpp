#include "tb_iff.h"

#include <algorithm>
#include <cstring>

namespace {

// A hostile file could nest containers or pack millions of empty chunks; real
// audio files have a handful. Past these limits the rest is left unparsed.
constexpr int kMaxContainerDepth = 8;
constexpr size_t kMaxChunks = 65536;
// The chunk size a writer leaves when it cannot go back to fill in the real one.
constexpr uint32_t kUnknownChunkSize = 0xFFFFFFFFu;

uint32_t loadSize(const uint8_t* p, bool bigEndian) {
    if (bigEndian) return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool sameId(const TBIFFChunk::Id& id, const char* text) { return std::memcmp(id.data(), text, 4) == 0; }

bool isContainerId(const TBIFFChunk::Id& id) {
    return sameId(id, "RIFF") || sameId(id, "FORM") || sameId(id, "CAT ");
}

}  // namespace

bool TBIFFChunk::HasId(const char* id) const { return sameId(id_, id); }

int64_t TBIFFChunk::GetAvailableBodySize() const { return std::max<int64_t>(0, availableEnd_ - GetBodyStart()); }

bool TBIFF::Open(const TBString& fileName) {
    Close();
    if (!file_.Open(fileName, "rb")) return false;
    fileSize_ = file_.IsSequential() ? kUnknownSize : file_.Size();
    chunkBudget_ = kMaxChunks;
    uint8_t head[4];
    if (fileSize_ < 12 || file_.ReadAt(0, head, 4) != 4) {
        Close();
        return false;
    }
    // The outermost size is read in the order its own identifier implies, so that
    // IFF files (FORM, CAT ) get a meaningful size too.
    TBIFFChunk::Id id;
    std::memcpy(id.data(), head, 4);
    const bool bigEndian = !sameId(id, "RIFF");
    if (!isContainerId(id) || !parseChunk(0, bigEndian, 0, root_)) {
        Close();
        return false;
    }
    return true;
}

void TBIFF::Close() {
    file_.Close();
    fileSize_ = 0;
    root_ = TBIFFChunk();
}

bool TBIFF::parseChunk(int64_t start, bool bigEndian, int depth, TBIFFChunk& chunk) {
    uint8_t header[12];
    if (chunkBudget_ == 0 || start + 8 > fileSize_ || file_.ReadAt(start, header, 8) != 8) return false;
    --chunkBudget_;
    std::memcpy(chunk.id_.data(), header, 4);
    chunk.bigEndian_ = bigEndian;
    chunk.start_ = start;
    chunk.size_ = loadSize(header + 4, bigEndian);
    chunk.end_ = start + 8 + int64_t(chunk.size_) + int64_t(chunk.size_ & 1);
    if (IsSequential() && chunk.size_ == kUnknownChunkSize) chunk.end_ = kUnknownSize;
    chunk.availableEnd_ = std::min(chunk.end_, fileSize_);
    chunk.container_ = isContainerId(chunk.id_) && depth < kMaxContainerDepth;
    if (!chunk.container_) return true;
    if (start + 12 > fileSize_ || file_.ReadAt(start + 8, header + 8, 4) != 4) return false;
    std::memcpy(chunk.type_.data(), header + 8, 4);
    if (chunk.size_ <= 7) return true;
    // A RIFF container's contents are little-endian, FORM and CAT contents big-endian.
    const bool innerBigEndian = !chunk.HasId("RIFF");
    // Every chunk advances the position by at least 8 bytes, so this ends.
    for (int64_t pos = start + 12; pos < chunk.availableEnd_;) {
        TBIFFChunk sub;
        if (!parseChunk(pos, innerBigEndian, depth + 1, sub)) break;
        pos = sub.end_;
        chunk.subChunks_.push_back(std::move(sub));
        // Whatever follows a chunk beyond the retained head of a sequential stream could only
        // be reached by reading through that chunk's body.
        if (IsSequential() && pos > int64_t(TBFileStream::kRetainedBytes)) break;
    }
    return true;
}

const TBIFFChunk* TBIFF::FindChunk(const char* id) const {
    if (!IsOpen()) return nullptr;
    if (root_.HasId(id)) return &root_;
    for (const TBIFFChunk& sub : root_.subChunks_)
        if (sub.HasId(id)) return &sub;
    return nullptr;
}

size_t TBIFF::ReadChunkBody(const TBIFFChunk& chunk, void* destination, size_t capacity) {
    size_t bytesRead = 0;
    const int64_t available = chunk.GetAvailableBodySize();
    const size_t count = size_t(std::min<uint64_t>(uint64_t(available), uint64_t(capacity)));
    ReadChunkAt(chunk, destination, 0, count, bytesRead);
    return bytesRead;
}

bool TBIFF::ReadChunkAt(const TBIFFChunk& chunk, void* destination, int64_t offset, size_t count,
                        size_t& bytesRead) {
    bytesRead = 0;
    if (!IsOpen() || offset < 0) return false;
    const int64_t from = chunk.GetBodyStart() + offset;
    if (from >= chunk.availableEnd_) return false;
    const size_t clipped = size_t(std::min<int64_t>(int64_t(count), chunk.availableEnd_ - from));
    bytesRead = file_.ReadAt(from, destination, clipped);
    return bytesRead == clipped;
}

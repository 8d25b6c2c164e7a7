/*
 * Wraps a C FILE with 64-bit seek and tell on Windows and POSIX, and maps "-" to the standard
 * input or output. Regular files are read by seeking and reading; a standard stream that is not a
 * regular file is sequential: position_ counts its bytes, pull keeps its first kRetainedBytes in
 * head_, and readSequential serves earlier offsets from that head and reaches later ones by
 * reading and dropping bytes. Open closes any previous stream first.
 */
#include "tb_file_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/types.h>
#endif

namespace {

int seek64(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
    // The build stops where off_t is 32 bits instead of truncating offsets past 2 GiB.
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    return fseeko(f, off_t(offset), whence);
#endif
}

int64_t tell64(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return int64_t(ftello(f));
#endif
}

// Only a regular file can be positioned reliably (a pipe on Windows may even appear to seek).
bool isRegularFile(std::FILE* f) {
#ifdef _WIN32
    struct _stat64 st;
    return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

}  // namespace

bool TBFileStream::Open(const TBString& name, const char* mode) {
    Close();
    if (name == kStandardStreamName) {
        // A null mode or one starting with 'r' selects stdin; any other mode selects stdout.
        const bool output = mode != nullptr && mode[0] != 'r';
        file_ = output ? stdout : stdin;
#ifdef _WIN32
        // Binary mode keeps Windows from translating line-end bytes inside sample data.
        _setmode(_fileno(file_), _O_BINARY);
#endif
        standard_ = true;
        // A regular file redirected to the standard stream stays seekable.
        sequential_ = !isRegularFile(file_);
        position_ = 0;
        head_.clear();
        return true;
    }
    file_ = std::fopen(name.c_str(), mode);
    return file_ != nullptr;
}

bool TBFileStream::Close() {
    if (file_ == nullptr) return false;
    bool ok = true;
    // stdin is neither closed nor flushed; stdout is only flushed and checked for errors.
    if (!standard_)
        ok = std::fclose(file_) == 0;
    else if (file_ == stdout)
        ok = std::fflush(file_) == 0 && !std::ferror(file_);
    file_ = nullptr;
    standard_ = false;
    sequential_ = false;
    head_.clear();
    // Frees up to kRetainedBytes of retained head.
    head_.shrink_to_fit();
    return ok;
}

bool TBFileStream::Seek(int64_t offset) {
    if (file_ == nullptr || offset < 0) return false;
    // A sequential stream can only "seek" to where it already is.
    if (sequential_) return offset == position_;
    return seek64(file_, offset, SEEK_SET) == 0;
}

int64_t TBFileStream::Tell() {
    if (file_ == nullptr) return -1;
    return sequential_ ? position_ : tell64(file_);
}

int64_t TBFileStream::Size() {
    if (file_ == nullptr || sequential_) return -1;
    const int64_t here = tell64(file_);
    if (here < 0 || seek64(file_, 0, SEEK_END) != 0) return -1;
    const int64_t size = tell64(file_);
    if (seek64(file_, here, SEEK_SET) != 0) return -1;
    return size;
}

size_t TBFileStream::pull(uint8_t* destination, size_t bytes) {
    const size_t got = std::fread(destination, 1, bytes, file_);
    // Retains only bytes below kRetainedBytes: at position 1 MiB − 100, a read of 4096 bytes keeps
    // its first 100.
    if (position_ < int64_t(kRetainedBytes)) {
        const size_t keep = std::min(got, kRetainedBytes - size_t(position_));
        head_.insert(head_.end(), destination, destination + keep);
    }
    position_ += int64_t(got);
    return got;
}

size_t TBFileStream::readSequential(int64_t offset, uint8_t* destination, size_t bytes) {
    size_t done = 0;
    // Behind the current position only the retained head is still there.
    if (offset < position_) {
        // Offsets past the retained head are gone.
        if (offset >= int64_t(head_.size())) return 0;
        done = std::min(bytes, head_.size() - size_t(offset));
        std::memcpy(destination, head_.data() + offset, done);
        // When the head ends before the current position, the gap can no longer be read: with a 1
        // MiB head, position 2 MiB and offset 1 MiB − 10, 100 bytes requested give 10.
        if (done < bytes && offset + int64_t(done) != position_) return done;
    }
    // Ahead of it, the bytes in between are read and dropped.
    uint8_t skipped[4096];
    while (offset + int64_t(done) > position_) {
        const size_t step = size_t(std::min<int64_t>(int64_t(sizeof skipped), offset + int64_t(done) - position_));
        // A short read at the end of input returns only what was copied.
        if (pull(skipped, step) != step) return done;
    }
    return done + pull(destination + done, bytes - done);
}

size_t TBFileStream::ReadAt(int64_t offset, void* destination, size_t bytes) {
    if (bytes == 0 || file_ == nullptr || offset < 0) return 0;
    if (sequential_) return readSequential(offset, static_cast<uint8_t*>(destination), bytes);
    if (!Seek(offset)) return 0;
    return std::fread(destination, 1, bytes, file_);
}

bool TBFileStream::Write(const void* source, size_t bytes) {
    if (file_ == nullptr) return false;
    const bool ok = bytes == 0 || std::fwrite(source, 1, bytes, file_) == bytes;
    // position_ grows for every stream but is read only for sequential ones.
    if (ok) position_ += int64_t(bytes);
    return ok;
}

bool TBFileStream::WriteAt(int64_t offset, const void* source, size_t bytes) {
    return Seek(offset) && Write(source, bytes);
}

bool TBFileStream::Flush() { return file_ != nullptr && std::fflush(file_) == 0; }

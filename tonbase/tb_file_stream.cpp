#include "tb_file_stream.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace {

int seek64(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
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

}  // namespace

bool TBFileStream::Open(const TBString& name, const char* mode) {
    Close();
    file_ = std::fopen(name.c_str(), mode);
    return file_ != nullptr;
}

bool TBFileStream::Close() {
    if (file_ == nullptr) return false;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

bool TBFileStream::Seek(int64_t offset) {
    return file_ != nullptr && offset >= 0 && seek64(file_, offset, SEEK_SET) == 0;
}

int64_t TBFileStream::Tell() { return file_ != nullptr ? tell64(file_) : -1; }

int64_t TBFileStream::Size() {
    if (file_ == nullptr) return -1;
    const int64_t here = tell64(file_);
    if (here < 0 || seek64(file_, 0, SEEK_END) != 0) return -1;
    const int64_t size = tell64(file_);
    if (seek64(file_, here, SEEK_SET) != 0) return -1;
    return size;
}

size_t TBFileStream::ReadAt(int64_t offset, void* destination, size_t bytes) {
    if (bytes == 0 || !Seek(offset)) return 0;
    return std::fread(destination, 1, bytes, file_);
}

bool TBFileStream::Write(const void* source, size_t bytes) {
    if (file_ == nullptr) return false;
    return bytes == 0 || std::fwrite(source, 1, bytes, file_) == bytes;
}

bool TBFileStream::WriteAt(int64_t offset, const void* source, size_t bytes) {
    return Seek(offset) && Write(source, bytes);
}

bool TBFileStream::Flush() { return file_ != nullptr && std::fflush(file_) == 0; }

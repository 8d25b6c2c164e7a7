/*
 * Reads an MPEG audio stream from a file or the standard input into a 64 KiB buffer and passes it
 * to the surround decoder handle. open() skips any ID3v2 tag, by seeking in a file or by reading
 * past it on a pipe, then fills the buffer and sets the handle up from a power-of-two prefix of
 * it. next() refills the buffer once the decoder has taken every buffered byte, signals end of
 * input once, and makes one decode call. fail() keeps only the first message, so a later error
 * never hides the cause.
 */
#include "mp3_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "command_line.h"
#include "stream_header.h"

using namespace velmora;

namespace {

// Size of chunk_ and of each refill read; open() fills the same buffer up to kInitBytes, so
// kInitBytes must not exceed this.
constexpr size_t kChunkBytes = 65536;
// The decoder handle takes up to 64 KiB to find the stream and its Xing or VBRI header.
constexpr size_t kInitBytes = 65536;
// A handle that neither takes bytes nor gives samples this many times running has stalled.
constexpr int kMaxIdleCalls = 1000;

// 64-bit position, so that a file beyond 2 GiB still reports its true size; negative on failure.
int64_t tell64(FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}
// True on success, unlike the underlying calls, which return 0.
bool seek64(FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence) == 0;
#else
    return fseeko(f, off_t(offset), whence) == 0;
#endif
}

}  // namespace

Mp3Stream::~Mp3Stream() {
    surdecClose(handle_);
    // The standard input is not owned here and stays open.
    if (file_ != nullptr && !standardInput_) std::fclose(file_);
}

bool Mp3Stream::fail(const std::string& message) {
    // Returns false so that callers can write return fail(...).
    if (problem_.empty()) problem_ = message;
    return false;
}

bool Mp3Stream::readMore() {
    // The whole buffer is replaced, which is correct only because next() calls this after every
    // buffered byte has been taken.
    fill_ = std::fread(chunk_.data(), 1, kChunkBytes, file_);
    pos_ = 0;
    if (std::ferror(file_)) return fail("cannot read '" + name_ + "': " + std::strerror(errno));
    // Only a read of zero bytes marks the end; a short read still counts as data.
    endOfFile_ = fill_ == 0;
    return true;
}

int32_t Mp3Stream::openHandle(int32_t outputChannels, uint32_t initBytes) {
    // Closing first lets open() set the handle up twice, once to learn the channels and once to
    // fix them.
    surdecClose(handle_);
    handle_ = nullptr;
    int32_t r = surdecOpen(&handle_, outputChannels);
    // For the standard input the total is unknown, so the bytes in the buffer are passed as the
    // stream size.
    if (r == kSurdecOk) r = surdecInit(handle_, chunk_.data(), initBytes, streamBytes_ >= 0 ? streamBytes_ : int64_t(fill_), 1);
    if (r == kSurdecOk) r = surdecInformation(handle_, &info_);
    return r;
}

bool Mp3Stream::open(const std::string& name, int32_t outputChannels) {
    name_ = name;
    chunk_.assign(kChunkBytes, 0);
    standardInput_ = name == cli::kStandardStream;
    if (standardInput_) {
        cli::useBinaryStandardStreams();
        file_ = stdin;
    } else {
        file_ = std::fopen(name.c_str(), "rb");
        if (file_ == nullptr) return fail("cannot open '" + name + "': " + std::strerror(errno));
    }
    int64_t fileSize = -1;
    if (!standardInput_) {
        // Finds the size by seeking to the end, then returns to the start for the probe.
        if (!seek64(file_, 0, SEEK_END) || (fileSize = tell64(file_)) < 0 || !seek64(file_, 0, SEEK_SET))
            return fail("cannot read '" + name + "'");
    }
    // The tag may be larger than any first block, so the decoder starts behind it.
    uint8_t probe[10] = {};
    const size_t probed = std::fread(probe, 1, sizeof probe, file_);
    const int64_t tag = id3v2TagBytes(probe, probed);
    size_t kept = 0;  // probe bytes that belong to the stream
    if (tag == 0) {
        std::memcpy(chunk_.data(), probe, probed);
        kept = probed;
    } else if (standardInput_) {
        // The tag size counts from the start of the file, probe included, so with a tag of 20000
        // bytes and 10 probed bytes, 19990 more are read into chunk_ as scratch and dropped; an
        // early end of input stops the loop.
        for (int64_t left = tag - int64_t(probed); left > 0;) {
            const size_t got = std::fread(chunk_.data(), 1, size_t(std::min<int64_t>(left, int64_t(kChunkBytes))), file_);
            if (got == 0) break;
            left -= int64_t(got);
        }
    } else if (!seek64(file_, std::min(tag, fileSize), SEEK_SET)) {
        return fail("cannot read '" + name + "'");
    }
    fill_ = kept + std::fread(chunk_.data() + kept, 1, kInitBytes - kept, file_);
    if (std::ferror(file_)) return fail("cannot read '" + name + "': " + std::strerror(errno));
    // Only the bytes behind the tag count, never below zero.
    if (fileSize >= 0) streamBytes_ = std::max<int64_t>(0, fileSize - std::min(tag, fileSize));

    uint32_t initBytes = 1;
    while (initBytes * 2 <= fill_) initBytes *= 2;
    // Zero makes the first handle follow the stream, so info_ reports the stream's own channel
    // count.
    const int32_t first = outputChannels == kFirstFrameChannels ? 0 : outputChannels;
    // An empty input is reported as holding no stream.
    int32_t r = fill_ == 0 ? int32_t(kSurdecStreamRejected) : openHandle(first, initBytes);
    // The stream's own channel count, fixed for the whole file even if single frames differ.
    if (r == kSurdecOk && outputChannels == kFirstFrameChannels) r = openHandle(info_.streamChannels, initBytes);
    if (r == kSurdecStreamRejected) return fail("no MPEG audio stream found in '" + name + "'");
    if (r != kSurdecOk) return fail("cannot set up the decoder for '" + name + "' (" + std::to_string(r) + ")");
    return true;
}

Mp3Stream::Step Mp3Stream::next(float* pcm, uint32_t capacity, uint32_t* produced, int32_t* surround,
                                uint8_t* ancillary, uint32_t ancillaryCapacity, uint32_t* ancillaryBytes) {
    *produced = 0;
    // Refills only when the decoder has taken every buffered byte.
    if (pos_ == fill_ && !endOfFile_ && !readMore()) return Step::kError;
    // End of input is signalled once, after a read has returned nothing.
    if (endOfFile_ && !endSignalled_) {
        surdecEndOfInput(handle_);
        endSignalled_ = true;
    }
    uint32_t taken = 0;
    const int32_t r = surdecDecode(handle_, chunk_.data() + pos_, uint32_t(fill_ - pos_), &taken, pcm, capacity, produced,
                                   surround, 0, 0, ancillary, ancillaryCapacity, ancillaryBytes);
    pos_ += taken;
    consumed_ += taken;
    if (r == kSurdecEndOfStream) return Step::kEnd;
    if (r != kSurdecOk) {
        fail("decoding '" + name_ + "' failed: " + surdecStatusText(surdecLastStatus(handle_)));
        return Step::kError;
    }
    // A decoder that neither takes bytes nor gives samples at the end of the file would spin.
    idleCalls_ = taken == 0 && *produced == 0 ? idleCalls_ + 1 : 0;
    if (idleCalls_ > kMaxIdleCalls) {
        fail("decoding '" + name_ + "' stalled");
        return Step::kError;
    }
    return Step::kDecoded;
}

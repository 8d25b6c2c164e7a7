// An MP3 file or the standard input through the surround decoder handle: the stream behind any
// ID3v2 tag, the handle set up from its first bytes, then one decode call per step with the
// bytes fed in order. A pipe is never positioned: the tag is read past, its size is unknown.
#pragma once
#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

#include "surround_decoder.h"

class Mp3Stream {
public:
    // outputChannels of the handle: 6 for the synthesised layout, 0 for the stream's own
    // channels frame by frame, kFirstFrameChannels for the stream's own count held for the
    // whole stream.
    static constexpr int32_t kFirstFrameChannels = -1;
    enum class Step { kDecoded, kEnd, kError };

    Mp3Stream() = default;
    ~Mp3Stream();
    Mp3Stream(const Mp3Stream&) = delete;
    Mp3Stream& operator=(const Mp3Stream&) = delete;

    // "-" is the standard input. False with problem() set when the input cannot be read or holds
    // no MPEG audio stream.
    bool open(const std::string& name, int32_t outputChannels);
    const velmora::SurdecInfo& info() const { return info_; }
    // One decode call: kDecoded (with *produced floats, possibly none yet), kEnd after the last
    // frame, or kError with problem() set. surround and the ancillary arguments as surdecDecode.
    Step next(float* pcm, uint32_t capacity, uint32_t* produced, int32_t* surround, uint8_t* ancillary = nullptr,
              uint32_t ancillaryCapacity = 0, uint32_t* ancillaryBytes = nullptr);
    const std::string& problem() const { return problem_; }
    // Bytes of the stream (behind the tag) taken so far, and in all (-1 when unknown).
    int64_t consumed() const { return consumed_; }
    int64_t streamBytes() const { return streamBytes_; }

private:
    bool fail(const std::string& message);
    bool readMore();
    int32_t openHandle(int32_t outputChannels, uint32_t initBytes);

    std::string name_;
    std::FILE* file_ = nullptr;
    bool standardInput_ = false;
    velmora::SurroundDecoder* handle_ = nullptr;
    velmora::SurdecInfo info_{};
    std::vector<uint8_t> chunk_;
    size_t fill_ = 0, pos_ = 0;
    bool endOfFile_ = false, endSignalled_ = false;
    int idleCalls_ = 0;
    int64_t consumed_ = 0, streamBytes_ = -1;
    std::string problem_;
};

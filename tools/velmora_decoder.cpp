// velmora_decoder IN.mp3 OUT.wav [--stereo] [--float]
// Decodes an MP3 (Velmora) stream through the surround decoder handle into a WAV file: six
// channels (L, R, C, LFE, Ls, Rs) by default, the stream's own one or two with --stereo;
// 16-bit PCM by default, 32-bit float with --float. The WAV file appears under its name only
// once it is complete.
#include <stdint.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "stream_header.h"
#include "surround_decoder.h"

namespace {

using namespace velmora;

constexpr const char* kProgram = "velmora_decoder";
constexpr size_t kChunkBytes = 8192;
constexpr uint32_t kInitBytes = 8192;

int64_t tell64(FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}
bool seek64(FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence) == 0;
#else
    return fseeko(f, off_t(offset), whence) == 0;
#endif
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A WAV file written under a temporary name and moved to its own name by commit().
class WavWriter {
public:
    WavWriter(std::string path, int32_t channels, int32_t rate, bool isFloat)
        : path_(std::move(path)), partPath_(path_ + ".part"), channels_(channels), rate_(rate), float_(isFloat) {}
    ~WavWriter() {
        if (file_ != nullptr) std::fclose(file_);
        if (!committed_) std::remove(partPath_.c_str());
    }

    bool open() {
        file_ = std::fopen(partPath_.c_str(), "wb");
        if (file_ == nullptr) return fail("cannot create '" + partPath_ + "': " + std::strerror(errno));
        uint8_t header[kHeaderBytes] = {};
        return write(header, headerBytes());
    }

    // Interleaved floats at full scale +-1.0.
    bool writeSamples(const float* samples, uint32_t count) {
        uint8_t bytes[kSurdecMaxFrameFloats * 4];
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min<uint32_t>(count - done, kSurdecMaxFrameFloats);
            uint8_t* p = bytes;
            for (uint32_t i = 0; i < n; ++i) {
                const float x = samples[done + i];
                if (float_) {
                    uint32_t u;
                    std::memcpy(&u, &x, 4);
                    put32(p, u);
                    p += 4;
                } else {
                    // Round to nearest after clamping the scaled value, upper bound first.
                    float v = x * 32768.0f;
                    v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                    if (std::isnan(v)) v = 0.0f;
                    put16(p, uint16_t(int16_t(std::lrintf(v))));
                    p += 2;
                }
            }
            if (!write(bytes, size_t(p - bytes))) return false;
            done += n;
            dataBytes_ += uint64_t(p - bytes);
        }
        // RIFF sizes are 32-bit.
        if (dataBytes_ + headerBytes() > 0xFFFFFFFEull) return fail("the output exceeds the 4 GiB limit of WAV files");
        return true;
    }

    bool commit() {
        uint8_t header[kHeaderBytes];
        const uint32_t size = fillHeader(header);
        if (!seek64(file_, 0, SEEK_SET) || !write(header, size)) return false;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) return fail("cannot finish '" + partPath_ + "': " + std::strerror(errno));
        std::error_code ec;
        std::filesystem::rename(partPath_, path_, ec);
        if (ec) return fail("cannot rename '" + partPath_ + "' to '" + path_ + "': " + ec.message());
        committed_ = true;
        return true;
    }

    uint64_t frames() const { return dataBytes_ / uint64_t(channels_ * (float_ ? 4 : 2)); }
    const std::string& error() const { return error_; }

private:
    static constexpr size_t kHeaderBytes = 80;
    // Plain PCM for one and two channels; WAVE_FORMAT_EXTENSIBLE with a speaker mask above, and
    // a "fact" chunk for float data as the format asks of compressed/non-PCM types.
    bool extensible() const { return channels_ > 2; }
    uint32_t fmtBytes() const { return extensible() ? 40 : float_ ? 18 : 16; }
    uint32_t headerBytes() const { return 12 + 8 + fmtBytes() + (float_ ? 12 : 0) + 8; }

    uint32_t fillHeader(uint8_t* h) const {
        const uint32_t bytesPerSample = float_ ? 4 : 2;
        const uint32_t align = uint32_t(channels_) * bytesPerSample;
        const uint32_t size = headerBytes();
        std::memset(h, 0, kHeaderBytes);
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, uint32_t(size - 8 + dataBytes_));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, fmtBytes());
        const uint16_t tag = float_ ? 3 : 1;
        put16(h + 20, extensible() ? 0xFFFE : tag);
        put16(h + 22, uint32_t(channels_));
        put32(h + 24, uint32_t(rate_));
        put32(h + 28, uint32_t(rate_) * align);
        put16(h + 32, align);
        put16(h + 34, bytesPerSample * 8);
        uint8_t* p = h + 36;
        if (extensible()) {
            put16(p, 22);
            put16(p + 2, bytesPerSample * 8);
            // FL FR FC LFE BL BR ... : the first `channels` speaker bits.
            put32(p + 4, (1u << channels_) - 1u);
            // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000x-0000-0010-8000-00AA00389B71}.
            static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            put16(p + 8, tag);
            std::memcpy(p + 10, kGuidTail, sizeof kGuidTail);
            p += 24;
        } else if (float_) {
            put16(p, 0);
            p += 2;
        }
        if (float_) {
            std::memcpy(p, "fact", 4);
            put32(p + 4, 4);
            put32(p + 8, uint32_t(frames()));
            p += 12;
        }
        std::memcpy(p, "data", 4);
        put32(p + 4, uint32_t(dataBytes_));
        return size;
    }

    bool write(const void* bytes, size_t n) {
        if (std::fwrite(bytes, 1, n, file_) != n) return fail("cannot write '" + partPath_ + "': " + std::strerror(errno));
        return true;
    }
    bool fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return false;
    }

    std::string path_, partPath_;
    int32_t channels_, rate_;
    bool float_;
    FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    bool committed_ = false;
    std::string error_;
};

struct Options {
    std::string input, output;
    bool stereo = false, isFloat = false;
};

int usage(const char* problem) {
    std::fprintf(stderr, "%s: %s\nusage: %s IN.mp3 OUT.wav [--stereo] [--float]\n", kProgram, problem, kProgram);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

struct Input {
    FILE* file = nullptr;
    ~Input() {
        if (file) std::fclose(file);
    }
};
struct Handle {
    SurroundDecoder* h = nullptr;
    ~Handle() { surdecClose(h); }
};

// Opens and initialises a handle from the first bytes of the stream (after any ID3v2 tag).
int32_t openDecoder(Handle& handle, int32_t outputChannels, const uint8_t* bytes, uint32_t length, int64_t streamBytes) {
    surdecClose(handle.h);
    handle.h = nullptr;
    const int32_t opened = surdecOpen(&handle.h, outputChannels);
    if (opened != kSurdecOk) return opened;
    return surdecInit(handle.h, bytes, length, streamBytes, 1);
}

int decodeFile(const Options& o) {
    Input in;
    in.file = std::fopen(o.input.c_str(), "rb");
    if (in.file == nullptr) return fail("cannot open '" + o.input + "': " + std::strerror(errno));
    if (!seek64(in.file, 0, SEEK_END)) return fail("cannot read '" + o.input + "'");
    const int64_t fileSize = tell64(in.file);
    uint8_t probe[10] = {};
    if (fileSize < 0 || !seek64(in.file, 0, SEEK_SET)) return fail("cannot read '" + o.input + "'");
    const size_t probed = std::fread(probe, 1, sizeof probe, in.file);
    // The tag may be larger than any first block, so the decoder starts behind it.
    const int64_t start = std::min<int64_t>(id3v2TagBytes(probe, probed), fileSize);
    if (!seek64(in.file, start, SEEK_SET)) return fail("cannot read '" + o.input + "'");

    uint8_t chunk[kChunkBytes];
    size_t fill = std::fread(chunk, 1, kInitBytes, in.file);
    if (std::ferror(in.file)) return fail("cannot read '" + o.input + "': " + std::strerror(errno));
    uint32_t initBytes = 1;
    while (initBytes * 2 <= fill) initBytes *= 2;
    const int64_t streamBytes = fileSize - start;

    Handle handle;
    int32_t r = fill == 0 ? int32_t(kSurdecStreamRejected) : openDecoder(handle, o.stereo ? 0 : 6, chunk, initBytes, streamBytes);
    SurdecInfo info{};
    if (r == kSurdecOk) r = surdecInformation(handle.h, &info);
    // The stream's own channel count, fixed for the whole file even if single frames differ.
    if (r == kSurdecOk && o.stereo) r = openDecoder(handle, info.streamChannels, chunk, initBytes, streamBytes);
    if (r == kSurdecStreamRejected) return fail("no MPEG audio stream found in '" + o.input + "'");
    if (r != kSurdecOk) return fail("cannot set up the decoder for '" + o.input + "' (" + std::to_string(r) + ")");

    WavWriter wav(o.output, info.outputChannels, info.sampleRate, o.isFloat);
    if (!wav.open()) return fail(wav.error());

    float pcm[kSurdecMaxFrameFloats];
    size_t pos = 0;
    bool endOfFile = false, endSignalled = false;
    int idleCalls = 0;
    for (;;) {
        if (pos == fill && !endOfFile) {
            fill = std::fread(chunk, 1, kChunkBytes, in.file);
            pos = 0;
            if (std::ferror(in.file)) return fail("cannot read '" + o.input + "': " + std::strerror(errno));
            endOfFile = fill == 0;
        }
        if (endOfFile && !endSignalled) {
            surdecEndOfInput(handle.h);
            endSignalled = true;
        }
        uint32_t consumed = 0, produced = 0;
        int32_t surround = 2;
        r = surdecDecode(handle.h, chunk + pos, uint32_t(fill - pos), &consumed, pcm, kSurdecMaxFrameFloats, &produced,
                         &surround, 0, 0, nullptr, 0, nullptr);
        pos += consumed;
        if (r == kSurdecEndOfStream) break;
        if (r != kSurdecOk)
            return fail("decoding '" + o.input + "' failed: " + surdecStatusText(surdecLastStatus(handle.h)));
        if (produced > 0 && !wav.writeSamples(pcm, produced)) return fail(wav.error());
        // A decoder that neither takes bytes nor gives samples at the end of the file would spin.
        idleCalls = consumed == 0 && produced == 0 ? idleCalls + 1 : 0;
        if (idleCalls > 1000) return fail("decoding '" + o.input + "' stalled");
    }
    if (!wav.commit()) return fail(wav.error());
    std::fprintf(stderr, "%s: %llu sample frames, %d channels, %d Hz -> %s\n", kProgram,
                 static_cast<unsigned long long>(wav.frames()), int(info.outputChannels), int(info.sampleRate),
                 o.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stereo") {
            o.stereo = true;
        } else if (a == "--float") {
            o.isFloat = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage(("unknown option '" + a + "'").c_str());
        } else if (positional == 0) {
            o.input = a, ++positional;
        } else if (positional == 1) {
            o.output = a, ++positional;
        } else {
            return usage("too many arguments");
        }
    }
    if (positional < 2) return usage("an input and an output file are needed");
    return decodeFile(o);
}

// velmora_decoder IN.mp3 OUT.wav [--stereo] [--float]
// Decodes an MP3 (Velmora) stream through the surround decoder handle into a WAV file: six
// channels (L, R, C, LFE, Ls, Rs; WAVE_FORMAT_EXTENSIBLE, speaker mask 0x3F) synthesised from
// the side information by default, a plain MP3 with sound in L and R only; the stream's own one
// or two channels with --stereo; 16-bit PCM by default, 32-bit float with --float. The WAV file
// appears under its name only once it is complete.
#include <stdint.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "stream_header.h"
#include "surround_decoder.h"
#include "tonbase.h"

namespace {

using namespace velmora;

constexpr const char* kProgram = "velmora_decoder";
constexpr size_t kChunkBytes = 65536;
// The decoder handle takes up to 64 KiB to find the stream and its Xing or VBRI header.
constexpr uint32_t kInitBytes = 65536;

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

// The WAV file is written through the Tonbase2 library under a temporary name and moved to its
// own name by commit(), so that a failed run leaves no partial file behind. A symbolic link is
// followed (its target is replaced, not the link); an output that is not a regular file (a
// device, a pipe) is written directly.
class WavOutput {
public:
    explicit WavOutput(const std::string& path) {
        std::error_code ec;
        const std::filesystem::file_status st = std::filesystem::status(path, ec);
        if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
            direct_ = true;
            path_ = partPath_ = path;
            return;
        }
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        path_ = ec || resolved.empty() ? path : resolved.string();
        partPath_ = path_ + ".part";
    }
    ~WavOutput() {
        if (files_ != nullptr) library_->ReleaseSubsystem(files_);  // closes an open handler
        if (!committed_ && !direct_) std::remove(partPath_.c_str());
    }

    bool open(int32_t channels, int32_t rate, bool isFloat) {
        try {
            library_ = std::make_unique<TBLibraryManager>();
            files_ = dynamic_cast<TBFileSubsystem*>(library_->AcquireSubsystem(library_->GetSubsystemTypeIds()[0]));
            if (files_ == nullptr) return fail("the WAV library offers no file support");
            int32_t index = 0;
            out_ = files_->CreateOutputHandler(partPath_, index);
            if (out_ == nullptr) return fail("cannot create '" + partPath_ + "': " + files_->GetLastError());
        } catch (const TBException& e) {
            return fail("cannot create '" + partPath_ + "': " + e.Message());
        }
        // Six channels get the mask of the first six speakers: L, R, C, LFE, Ls, Rs.
        if (!out_->SetSettings(rate, channels, {}, isFloat ? kTBSampleFormatFloat : kTBSampleFormatInteger,
                               isFloat ? 32 : 16))
            return fail("the WAV library refuses " + std::to_string(channels) + " channels at " +
                        std::to_string(rate) + " Hz");
        channels_ = channels;
        return true;
    }

    // Interleaved floats at full scale +-1.0.
    bool write(const float* samples, uint32_t count) {
        if (!out_->Write(samples, count / uint32_t(channels_)) || !out_->IsGood())
            return fail("cannot write '" + partPath_ + "' (disk full, or beyond the 4 GiB of a WAV file)");
        return true;
    }

    bool commit() {
        frames_ = out_->GetFramesWritten();
        const bool closed = out_->Close();
        library_->ReleaseSubsystem(files_);
        files_ = nullptr;
        if (!closed) return fail("cannot finish '" + partPath_ + "'");
        if (direct_) {
            committed_ = true;
            return true;
        }
        std::error_code ec;
        std::filesystem::rename(partPath_, path_, ec);
        if (ec) return fail("cannot rename '" + partPath_ + "' to '" + path_ + "': " + ec.message());
        committed_ = true;
        return true;
    }

    uint64_t frames() const { return frames_; }
    uint64_t framesWritten() const { return out_ ? out_->GetFramesWritten() : 0; }
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return false;
    }

    std::string path_, partPath_;
    bool direct_ = false;
    std::unique_ptr<TBLibraryManager> library_;
    TBFileSubsystem* files_ = nullptr;
    TBFileOutputHandler* out_ = nullptr;  // owned by files_
    int32_t channels_ = 1;
    uint64_t frames_ = 0;
    bool committed_ = false;
    std::string error_;
};

struct Options {
    std::string input, output;
    bool stereo = false, isFloat = false;
};

constexpr const char* kUsage =
    "usage: %s IN.mp3 OUT.wav [--stereo] [--float]\n"
    "Decodes an MP3 or Velmora file to WAV.\n"
    "  (default)  six channels L R C LFE Ls Rs, surround synthesised from the side information\n"
    "  --stereo   the stream's own channels instead\n"
    "  --float    32-bit float samples instead of 16-bit integers\n"
    "  --help     this text\n";

int usage(const char* problem) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem);
    std::fprintf(stderr, kUsage, kProgram);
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
    std::error_code sameEc;
    if (std::filesystem::equivalent(o.input, o.output, sameEc))
        return fail("refusing to write over the input file '" + o.input + "'");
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

    WavOutput wav(o.output);
    if (!wav.open(info.outputChannels, info.sampleRate, o.isFloat)) return fail(wav.error());

    float pcm[kSurdecMaxFrameFloats];
    int64_t consumedTotal = 0;
    int shownPercent = -1;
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
        // The surround switch is a request in and a status out: a fresh request on every call,
        // so that one frame played as stereo never turns surround off for the rest of the file.
        int32_t surround = 2;
        r = surdecDecode(handle.h, chunk + pos, uint32_t(fill - pos), &consumed, pcm, kSurdecMaxFrameFloats, &produced,
                         &surround, 0, 0, nullptr, 0, nullptr);
        pos += consumed;
        consumedTotal += consumed;
        const int percent = streamBytes > 0 ? int(std::min<int64_t>(100, consumedTotal * 100 / streamBytes)) : 100;
        if (percent != shownPercent) {
            std::fprintf(stderr, "Decoding [%3d%%]\r", percent);
            std::fflush(stderr);
            shownPercent = percent;
        }
        if (r == kSurdecEndOfStream) break;
        if (r != kSurdecOk)
            return fail("decoding '" + o.input + "' failed: " + surdecStatusText(surdecLastStatus(handle.h)));
        if (produced > 0 && !wav.write(pcm, produced)) return fail(wav.error());
        // A decoder that neither takes bytes nor gives samples at the end of the file would spin.
        idleCalls = consumed == 0 && produced == 0 ? idleCalls + 1 : 0;
        if (idleCalls > 1000) return fail("decoding '" + o.input + "' stalled");
    }
    if (wav.framesWritten() == 0) return fail("no decodable audio frames in '" + o.input + "'");
    if (!wav.commit()) return fail(wav.error());
    std::fprintf(stderr, "\r%s: %llu sample frames, %d channels, %d Hz -> %s\n", kProgram,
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
        if (a == "--help" || a == "-h") {
            std::printf(kUsage, kProgram);
            return 0;
        } else if (a == "--stereo") {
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

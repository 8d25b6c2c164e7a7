// velmora_decoder IN.mp3 OUT.wav [--stereo] [--float] [-q]
// Decodes an MP3 (Velmora) stream through the surround decoder handle into a WAV file: six
// channels (L, R, C, LFE, Ls, Rs; WAVE_FORMAT_EXTENSIBLE, speaker mask 0x3F) synthesised from
// the side information by default, a plain MP3 with sound in L and R only; the stream's own one
// or two channels with --stereo; 16-bit PCM by default, 32-bit float with --float. The WAV file
// appears under its name only once it is complete. "-" reads the standard input or writes the
// standard output (a WAV file of unknown length there).
#include <stdint.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "command_line.h"
#include "mp3_stream.h"
#include "progress_line.h"
#include "surround_decoder.h"
#include "tonbase.h"

namespace {

using namespace velmora;

// The WAV file is written through the Tonbase2 library under a temporary name and moved to its
// own name by commit(), so that a failed run leaves no partial file behind. A symbolic link is
// followed (its target is replaced, not the link); an output that is not a regular file (a
// device, a pipe, the standard output) is written directly.
class WavOutput {
public:
    explicit WavOutput(const std::string& path) {
        std::error_code ec;
        const std::filesystem::file_status st = std::filesystem::status(path, ec);
        if (path == cli::kStandardStream ||
            (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))) {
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
    bool stereo = false, isFloat = false, quiet = false;
};

constexpr const char* kUsage =
    "usage: velmora_decoder IN.mp3 OUT.wav [--stereo] [--float] [-q]\n"
    "Decodes an MP3 or Velmora file to WAV.\n"
    "  (default)  six channels L R C LFE Ls Rs, surround synthesised from the side information\n"
    "  --stereo   the stream's own channels instead\n"
    "  --float    32-bit float samples instead of 16-bit integers\n"
    "  -q         no progress line and no report, only errors\n"
    "  IN.mp3     the MP3 file, or - for the standard input\n"
    "  OUT.wav    the WAV file, or - for the standard output\n"
    "  --help     this text\n"
    "  --version  the version\n";
const cli::Program kProgram{"velmora_decoder", kUsage};

int fail(const std::string& message) { return cli::fail(kProgram, message); }

int decodeFile(const Options& o) {
    if (o.input != cli::kStandardStream && o.output != cli::kStandardStream) {
        std::error_code sameEc;
        if (std::filesystem::equivalent(o.input, o.output, sameEc))
            return fail("refusing to write over the input file '" + o.input + "'");
    }
    Mp3Stream stream;
    if (!stream.open(o.input, o.stereo ? Mp3Stream::kFirstFrameChannels : 6)) return fail(stream.problem());
    const SurdecInfo& info = stream.info();

    WavOutput wav(o.output);
    if (!wav.open(info.outputChannels, info.sampleRate, o.isFloat)) return fail(wav.error());

    cli::ProgressLine progress("Decoding", o.quiet);
    float pcm[kSurdecMaxFrameFloats];
    for (;;) {
        uint32_t produced = 0;
        // The surround switch is a request in and a status out: a fresh request on every call,
        // so that one frame played as stereo never turns surround off for the rest of the file.
        int32_t surround = 2;
        const Mp3Stream::Step step = stream.next(pcm, kSurdecMaxFrameFloats, &produced, &surround);
        if (step == Mp3Stream::Step::kEnd) break;
        if (step == Mp3Stream::Step::kError) return progress.clear(), fail(stream.problem());
        if (produced > 0 && !wav.write(pcm, produced)) return progress.clear(), fail(wav.error());
        if (stream.streamBytes() > 0)
            progress.fraction(double(stream.consumed()), double(stream.streamBytes()));
        else
            progress.amount(double(wav.framesWritten()) / info.sampleRate, "s");
    }
    progress.finish();
    progress.clear();
    if (wav.framesWritten() == 0) return fail("no decodable audio frames in '" + o.input + "'");
    if (!wav.commit()) return fail(wav.error());
    if (!o.quiet)
        std::fprintf(stderr, "%s: %llu sample frames, %d channels, %d Hz -> %s\n", kProgram.name,
                     static_cast<unsigned long long>(wav.frames()), int(info.outputChannels), int(info.sampleRate),
                     o.output == cli::kStandardStream ? "standard output" : o.output.c_str());
    return cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::CommandLine line(argc, argv, {"--stereo", "--float"});
    if (cli::answerHelpOrVersion(line, kProgram)) return cli::kSuccess;
    if (!line.problem().empty()) return cli::usageError(kProgram, line.problem());
    if (line.operands().size() < 2) return cli::usageError(kProgram, "an input and an output file are needed");
    if (line.operands().size() > 2) return cli::usageError(kProgram, "too many arguments");
    Options o;
    o.input = line.operands()[0];
    o.output = line.operands()[1];
    o.stereo = line.has("--stereo");
    o.isFloat = line.has("--float");
    o.quiet = line.quiet();
    return decodeFile(o);
}

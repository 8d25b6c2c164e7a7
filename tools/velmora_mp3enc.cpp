// Stereo/mono MP3 encoder: velmora_mp3enc IN.wav OUT.mp3 [-q]
// Encodes a one- or two-channel WAV file of any sample rate and sample format that the WAV
// library reads at 192000 bit/s through the surround encoder engine (which for one and two
// channels is a plain MP3 encoder). "-" reads the standard input or writes the standard output, so
// that it pipes. Progress and messages go to the standard error stream; on any failure the status
// is 1 and no output file is left behind.
//
// The SSE2 build of the MP3 encoder runs its two stages on two threads; on a machine shared with
// other busy processes OMP_WAIT_POLICY=passive keeps the waiting thread from spinning.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "converted_input.h"
#include "progress_line.h"
#include "rate_table.h"
#include "surround_encoder.h"
#include "tonbase.h"

namespace {

using namespace velmora;

constexpr const char* kUsage =
    "usage: velmora_mp3enc IN.wav OUT.mp3 [-q]\n"
    "Encodes a one- or two-channel WAV file into an MP3 file at 192000 bit/s (MPEG-1 Layer III).\n"
    "Any sample rate is converted to 44100 or 48000 Hz; 8/16/24/32-bit integer, 32/64-bit float\n"
    "and extensible WAV files are read.\n"
    "  IN.wav     the WAV file, or - for the standard input\n"
    "  OUT.mp3    the MP3 file, or - for the standard output\n"
    "  -q         no progress line and no report, only errors\n"
    "  --help     this text\n"
    "  --version  the version\n";
const cli::Program kProgram{"velmora_mp3enc", kUsage};

// The encoder library's one constant bit rate.
constexpr int32_t kBitRate = 192000;
constexpr int32_t kOutputBufferBytes = 8192;

std::string shownName(const std::string& name, const char* stream) {
    return name == cli::kStandardStream ? stream : name;
}

class Mp3EncodeRun {
public:
    Mp3EncodeRun(std::string in, std::string out, bool quiet)
        : inputName_(std::move(in)), outputName_(std::move(out)), quiet_(quiet) {}
    ~Mp3EncodeRun() { cleanUp(); }
    Mp3EncodeRun(const Mp3EncodeRun&) = delete;
    Mp3EncodeRun& operator=(const Mp3EncodeRun&) = delete;
    int run();

private:
    int fail(const std::string& message) {
        if (progress_) progress_->clear();
        return cli::fail(kProgram, message);
    }
    bool openInput();
    int encode(int32_t inputRate, int32_t outputRate, int32_t channels, const ConverterRequest& request);
    bool write(const uint8_t* bytes, int32_t count);
    void cleanUp();

    std::string inputName_, outputName_;
    bool quiet_;
    TBLibraryManager* manager_ = nullptr;
    TBFileSubsystem* files_ = nullptr;
    TBFileInputHandler* input_ = nullptr;
    SurroundEncoder* engine_ = nullptr;
    FILE* output_ = nullptr;
    bool outputCreated_ = false;
    bool complete_ = false;
    std::unique_ptr<cli::ProgressLine> progress_;
    uint64_t bytesOut_ = 0;
};

bool Mp3EncodeRun::openInput() {
    manager_ = new TBLibraryManager();
    const std::vector<int32_t> ids = manager_->GetSubsystemTypeIds();
    files_ = ids.empty() ? nullptr : dynamic_cast<TBFileSubsystem*>(manager_->AcquireSubsystem(ids[0]));
    if (!files_) return fail("the WAV file library could not be started"), false;
    int32_t handlerIndex = 0;
    try {
        input_ = files_->CreateInputHandler(inputName_, handlerIndex);
    } catch (const TBFileException&) {
        input_ = nullptr;  // the standard input, read as WAV without a look ahead
    }
    if (!input_) return fail("cannot open '" + inputName_ + "' as a WAV file"), false;
    return true;
}

int Mp3EncodeRun::run() {
    std::error_code ec;
    if (inputName_ != cli::kStandardStream && outputName_ != cli::kStandardStream &&
        std::filesystem::exists(outputName_, ec) && std::filesystem::equivalent(inputName_, outputName_, ec))
        return fail("the output file would overwrite the input file");
    if (!openInput()) return cli::kFailure;
    int32_t sampleRate = 0, channels = 0, reserved = 0, bytesPerFrame = 0;
    std::vector<int32_t> speakers;
    if (!input_->GetSettings(sampleRate, channels, speakers, reserved, bytesPerFrame))
        return fail("the format of '" + inputName_ + "' could not be read");
    if (channels != 1 && channels != 2)
        return fail("'" + inputName_ + "' has " + std::to_string(channels) + " channels; only 1 or 2 are accepted");
    // The output rate is chosen as for six channels at this bit rate: 44100 or 48000 Hz, whichever
    // shares the larger divisor with the input rate (the simpler conversion).
    const RateRow* row = findRateRow(6, kBitRate);
    const int32_t outputRate = row ? chooseOutputRate(*row, sampleRate, 0) : 0;
    if (outputRate <= 0) return fail("no output rate for " + std::to_string(sampleRate) + " Hz");
    // The converter as the engine would ask for it for this channel count and bit rate.
    const RateRow* own = findRateRow(channels, kBitRate);
    return encode(sampleRate, outputRate, channels, converterRequest(own ? *own : *row, sampleRate, outputRate, 0));
}

bool Mp3EncodeRun::write(const uint8_t* bytes, int32_t count) {
    if (count > 0 && std::fwrite(bytes, 1, size_t(count), output_) != size_t(count)) return false;
    bytesOut_ += uint64_t(count);
    return true;
}

int Mp3EncodeRun::encode(int32_t inputRate, int32_t outputRate, int32_t channels, const ConverterRequest& request) {
    ConvertedInput source;
    std::string problem;
    if (!source.open(*input_, inputRate, outputRate, channels, request, problem)) return fail(problem);
    if (surencOpen(&engine_, outputRate, kBitRate, channels, 0) != SURENC_OK) {
        engine_ = nullptr;
        return fail("the encoder could not be opened");
    }
    int32_t inputBlock = 0;
    if (surencStart(engine_, &inputBlock) != SURENC_OK) {
        engine_ = nullptr;  // the engine destroyed the instance itself
        return fail("the encoder refused the settings");
    }
    if (outputName_ == cli::kStandardStream) {
        output_ = stdout;
    } else {
        output_ = std::fopen(outputName_.c_str(), "wb");
        if (!output_) return fail("cannot create '" + outputName_ + "'");
        outputCreated_ = true;
    }
    if (!quiet_) {
        const std::string rates = inputRate == outputRate ? std::to_string(inputRate) + " Hz"
                                                          : std::to_string(inputRate) + " Hz resampled to " +
                                                                std::to_string(outputRate) + " Hz";
        std::fprintf(stderr, "%s -> %s (%s, %d channel%s, %d bit/s)\n",
                     shownName(inputName_, "standard input").c_str(), shownName(outputName_, "standard output").c_str(),
                     rates.c_str(), channels, channels == 1 ? "" : "s", kBitRate);
    }
    progress_ = std::make_unique<cli::ProgressLine>("Encoding", quiet_);
    // A pipe declares no usable length: its progress is counted in seconds.
    uint32_t lengthLow = 0, lengthHigh = 0;
    input_->GetFileSize(lengthLow, lengthHigh);
    const auto* wave = dynamic_cast<const TBGenericWaveFileInputHandler*>(input_);
    const uint64_t lengthFrames = wave && wave->GetWaveFile().IsSequential() ? 0 : (uint64_t(lengthHigh) << 32) | lengthLow;

    std::vector<uint8_t> bytes(static_cast<size_t>(kOutputBufferBytes), uint8_t(0));
    for (;;) {
        const float* samples = nullptr;
        const int32_t frames = source.next(&samples);
        if (frames < 0) return fail("cannot convert the sample rate");
        if (frames == 0) break;
        // The engine takes what fills its block and hands the rest back.
        int32_t remaining = frames * channels;
        while (remaining > 0) {
            int32_t count = remaining, wanted = 0, produced = 0;
            if (surencEncode(engine_, samples, &count, &wanted, kOutputBufferBytes, bytes.data(), &produced) != SURENC_OK)
                return fail("encoding failed");
            if (!write(bytes.data(), produced)) return fail("cannot write '" + outputName_ + "' (disk full?)");
            samples += remaining - count;
            remaining = count;
        }
        if (lengthFrames > 0)
            progress_->fraction(double(source.inputFrames()), double(lengthFrames));
        else
            progress_->amount(double(source.inputFrames()) / inputRate, "s");
    }
    // End of input: the engine pads its last block and drains its delay.
    for (;;) {
        int32_t count = 0, wanted = 0, produced = 0;
        if (surencEncode(engine_, nullptr, &count, &wanted, kOutputBufferBytes, bytes.data(),
                         &produced) != SURENC_OK)
            return fail("encoding failed");
        if (!write(bytes.data(), produced)) return fail("cannot write '" + outputName_ + "' (disk full?)");
        if (wanted == 0 && produced == 0) break;
    }
    const bool flushed = std::fflush(output_) == 0 && !std::ferror(output_);
    const bool closed = output_ == stdout || std::fclose(output_) == 0;
    output_ = nullptr;
    if (!flushed || !closed) return fail("cannot write '" + outputName_ + "' (disk full?)");
    complete_ = true;
    progress_->finish();
    progress_->clear();
    if (!quiet_)
        std::fprintf(stderr, "Encoding [100%%] %llu sample frames, %llu bytes\n",
                     (unsigned long long)source.inputFrames(), (unsigned long long)bytesOut_);
    return cli::kSuccess;
}

void Mp3EncodeRun::cleanUp() {
    if (engine_) surencClose(engine_);
    engine_ = nullptr;
    if (output_ && output_ != stdout) std::fclose(output_);
    output_ = nullptr;
    std::error_code ec;
    if (outputCreated_ && !complete_ && std::filesystem::is_regular_file(outputName_, ec))
        std::filesystem::remove(outputName_, ec);
    if (manager_ && files_) manager_->ReleaseSubsystem(files_);
    files_ = nullptr;
    input_ = nullptr;
    delete manager_;
    manager_ = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::CommandLine line(argc, argv, {});
    if (cli::answerHelpOrVersion(line, kProgram)) return cli::kSuccess;
    if (!line.problem().empty()) return cli::usageError(kProgram, line.problem());
    if (line.operands().size() < 2) return cli::usageError(kProgram, "an input and an output file are needed");
    if (line.operands().size() > 2) return cli::usageError(kProgram, "too many arguments");
    cli::useBinaryStandardStreams();
    try {
        Mp3EncodeRun run(line.operands()[0], line.operands()[1], line.quiet());
        return run.run();
    } catch (const TBException& e) {
        std::fprintf(stderr, "\nvelmora_mp3enc: %s\n", e.Text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\nvelmora_mp3enc: %s\n", e.what());
    }
    return cli::kFailure;
}

// Stereo/mono MP3 encoder: velmora_mp3enc IN.wav OUT.mp3
// Encodes a one- or two-channel WAV file (44100 or 48000 Hz) at 192000 bit/s through the surround
// encoder engine (which for one and two channels is a plain MP3 encoder). Progress and messages go
// to the standard error stream; on any failure the status is 1 and no output file is left behind.
//
// The SSE2 build of the MP3 encoder runs its two stages on two threads; on a machine shared with
// other busy processes OMP_WAIT_POLICY=passive keeps the waiting thread from spinning.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "surround_encoder.h"
#include "tonbase.h"

namespace {

constexpr int32_t kBitRate = 192000;
constexpr int32_t kOutputBufferBytes = 8192;

class Mp3EncodeRun {
public:
    Mp3EncodeRun(std::string in, std::string out) : inputName_(std::move(in)), outputName_(std::move(out)) {}
    ~Mp3EncodeRun() { cleanUp(); }
    Mp3EncodeRun(const Mp3EncodeRun&) = delete;
    Mp3EncodeRun& operator=(const Mp3EncodeRun&) = delete;
    int run();

private:
    int fail(const std::string& message) {
        std::fprintf(stderr, "\nvelmora_mp3enc: %s\n", message.c_str());
        return 1;
    }
    int encode(uint64_t lengthFrames, int32_t sampleRate, int32_t channels);
    void cleanUp();

    std::string inputName_, outputName_;
    TBLibraryManager* manager_ = nullptr;
    TBFileSubsystem* files_ = nullptr;
    TBFileInputHandler* input_ = nullptr;
    SurroundEncoder* engine_ = nullptr;
    FILE* output_ = nullptr;
    bool outputCreated_ = false;
    bool complete_ = false;
};

int Mp3EncodeRun::run() {
    std::error_code ec;
    if (std::filesystem::exists(outputName_, ec) && std::filesystem::equivalent(inputName_, outputName_, ec))
        return fail("the output file would overwrite the input file");
    manager_ = new TBLibraryManager();
    const std::vector<int32_t> ids = manager_->GetSubsystemTypeIds();
    files_ = ids.empty() ? nullptr : dynamic_cast<TBFileSubsystem*>(manager_->AcquireSubsystem(ids[0]));
    if (!files_) return fail("the WAV file library could not be started");
    int32_t handlerIndex = 0;
    input_ = files_->CreateInputHandler(inputName_, handlerIndex);
    if (!input_) return fail("cannot open '" + inputName_ + "' as a WAV file");
    uint32_t lengthLow = 0, lengthHigh = 0;
    input_->GetFileSize(lengthLow, lengthHigh);
    const uint64_t lengthFrames = (uint64_t(lengthHigh) << 32) | lengthLow;
    int32_t sampleRate = 0, channels = 0, reserved = 0, bytesPerFrame = 0;
    std::vector<int32_t> speakers;
    if (!input_->GetSettings(sampleRate, channels, speakers, reserved, bytesPerFrame))
        return fail("the format of '" + inputName_ + "' could not be read");
    if (channels != 1 && channels != 2)
        return fail("'" + inputName_ + "' has " + std::to_string(channels) + " channels; only 1 or 2 are accepted");
    if (sampleRate != 44100 && sampleRate != 48000)
        return fail("'" + inputName_ + "' is sampled at " + std::to_string(sampleRate) +
                    " Hz; only 44100 and 48000 Hz are accepted");
    return encode(lengthFrames, sampleRate, channels);
}

int Mp3EncodeRun::encode(uint64_t lengthFrames, int32_t sampleRate, int32_t channels) {
    if (surencOpen(&engine_, sampleRate, kBitRate, channels, 0) != SURENC_OK) {
        engine_ = nullptr;
        return fail("the encoder could not be opened");
    }
    int32_t inputBlock = 0;
    if (surencStart(engine_, &inputBlock) != SURENC_OK) {
        engine_ = nullptr;  // the engine destroyed the instance itself
        return fail("the encoder refused the settings");
    }
    output_ = std::fopen(outputName_.c_str(), "wb");
    if (!output_) return fail("cannot create '" + outputName_ + "'");
    outputCreated_ = true;
    std::fprintf(stderr, "%s -> %s (%d Hz, %d channel%s, %d bit/s)\n", inputName_.c_str(), outputName_.c_str(),
                 sampleRate, channels, channels == 1 ? "" : "s", kBitRate);

    std::vector<float> block(static_cast<size_t>(inputBlock), 0.0f);
    std::vector<uint8_t> bytes(static_cast<size_t>(kOutputBufferBytes), uint8_t(0));
    input_->SetBlockLength(uint32_t(inputBlock / channels));
    bool endOfInput = false;
    int32_t wanted = inputBlock;
    uint64_t framesIn = 0, bytesOut = 0;
    int lastPercent = -1;
    for (;;) {
        int32_t offered = 0;
        if (!endOfInput) {
            (*input_) >> block.data();
            offered = channels * int32_t(input_->GetFramesRead());
            if (!input_->IsGood()) endOfInput = true;
        }
        int32_t inputCount = offered;
        int32_t produced = 0;
        if (endOfInput && offered == 0) wanted = 0;  // the engine leaves it unwritten while it drains
        if (surencEncode(engine_, block.data(), &inputCount, &wanted, kOutputBufferBytes, bytes.data(), &produced) !=
            SURENC_OK)
            return fail("encoding failed");
        if (produced > 0 && std::fwrite(bytes.data(), 1, size_t(produced), output_) != size_t(produced))
            return fail("cannot write '" + outputName_ + "' (disk full?)");
        bytesOut += uint64_t(produced);
        framesIn += uint64_t(offered / channels);
        if (endOfInput && wanted == 0 && produced == 0) break;
        if (!endOfInput && wanted > 0) {
            if (size_t(wanted) > block.size()) block.resize(size_t(wanted));
            input_->SetBlockLength(uint32_t(wanted / channels));
        }
        const int percent = lengthFrames ? int(100.0 * double(framesIn) / double(lengthFrames)) : 100;
        if (percent / 5 != lastPercent / 5) {
            std::fprintf(stderr, "\rEncoding [%3d%%]", percent > 100 ? 100 : percent);
            lastPercent = percent;
        }
    }
    const bool flushed = std::fflush(output_) == 0 && !std::ferror(output_);
    const bool closed = std::fclose(output_) == 0;
    output_ = nullptr;
    if (!flushed || !closed) return fail("cannot write '" + outputName_ + "' (disk full?)");
    complete_ = true;
    std::fprintf(stderr, "\rEncoding [100%%] %llu sample frames, %llu bytes\n", (unsigned long long)framesIn,
                 (unsigned long long)bytesOut);
    return 0;
}

void Mp3EncodeRun::cleanUp() {
    if (engine_) surencClose(engine_);
    engine_ = nullptr;
    if (output_) std::fclose(output_);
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_mp3enc IN.wav OUT.mp3\n"
                             "Encodes a one- or two-channel WAV file (44100 or 48000 Hz) into an MP3 file at 192000 bit/s.\n");
        return 1;
    }
    try {
        Mp3EncodeRun run(argv[1], argv[2]);
        return run.run();
    } catch (const TBException& e) {
        std::fprintf(stderr, "\nvelmora_mp3enc: %s\n", e.Text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\nvelmora_mp3enc: %s\n", e.what());
    }
    return 1;
}

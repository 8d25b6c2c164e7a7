/*
 * Runs the encoder console program: options first, then the banner, then one EncoderRun that opens
 * the input through the Tonbase library, requires six channels, pre-scans it for genuine
 * multichannel content, rewinds and feeds it block by block to the surround encoder while writing
 * the returned bytes. EncoderRun holds every resource as a raw pointer or handle and its
 * destructor calls cleanUp, so each early return, and each exception leaving run, releases them in
 * one order. run calls openInput, preScan and encode in that order, each relying on the input
 * handler set up before it.
 */
#include "encoder_program.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "command_line.h"
#include "fake_stereo_scan.h"
#include "surround_encoder.h"
#include "tonbase.h"
#include "version_record.h"

namespace {

constexpr int32_t kBitRate = 192000;
constexpr int32_t kRateMode = 0;
constexpr int32_t kOutputBufferBytes = 8192;
constexpr int32_t kRequiredChannels = 6;
constexpr const char* kOutOfMemory = "Not enough memory";

// Each frame ends in a carriage return, so the next frame overwrites it on the same console line.
const char* const kSpinner[7] = {"Initializing |\r", "Initializing /\r", "Initializing -\r", "Initializing |\r",
                                 "Initializing /\r", "Initializing -\r", "Initializing \\\r"};

void printBanner() {
    VersionRecord version;
    getVersionRecord(&version);
    std::cerr << '\n'
              << "********** Velmora Encoder V" << version.version << " (build " << version.buildDate
              << ") **********" << '\n'
              << "Encodes a six-channel WAV file into a Velmora surround MP3 file." << '\n'
              << "Any MP3 player plays the result as stereo; a Velmora decoder restores 5.1." << '\n'
              << "Fixed settings: 192000 bit/s, MPEG-1 Layer III joint stereo." << '\n'
              << "This program is provided \"as is\", without warranty of any kind, express or implied." << '\n'
              << "In no event shall the authors be liable for any claim, damages or other liability" << '\n'
              << "arising from its use. Coding MPEG-1 Layer III may need a licence from the holders" << '\n'
              << "of patents on it in some countries; obtaining one is the user's responsibility." << '\n'
              << "Use it only for material you have the right to encode." << '\n';
}

void printUsage(std::ostream& out, const char* invocation) {
    out << "\nUsage: " << invocation << " Input.wav" << " Output.mp3" << '\n'
              << '\n'
              << "Input.wav:" << '\n'
              << "\tThis has to be a regular or extensible six channel wave file," << '\n'
              << "\twith following channel sequence: " << '\n'
              << "\tLeft, Right, Center, LFE, Left Surround, Right Surround. " << '\n'
              << "Output.mp3:" << '\n'
              << "\tThe destination Velmora file name. " << '\n'
              << '\n';
}

enum class ScanOutcome { kMultichannel, kNoMultichannel, kOutOfMemory, kRewindFailed };

// Everything one run owns, released in a fixed order whatever way the run ends.
class EncoderRun {
public:
    EncoderRun(std::string inputName, std::string outputName)
        : inputName_(std::move(inputName)), outputName_(std::move(outputName)) {}
    ~EncoderRun() { cleanUp(); }
    EncoderRun(const EncoderRun&) = delete;
    EncoderRun& operator=(const EncoderRun&) = delete;

    int run();

private:
    // Prints a non-null message and returns exit status 1, so a failing step can be written as
    // return fail(...).
    int fail(const char* message);
    bool openInput();
    ScanOutcome preScan(uint64_t lengthFrames, int32_t channels);
    int encode(uint64_t lengthFrames, int32_t sampleRate, int32_t channels);
    bool closeOutput();
    void cleanUp();

    std::string inputName_, outputName_;
    // Each stays null until acquired; cleanUp releases only what is non-null, so a run torn down
    // part-way is released as far as it got.
    TBLibraryManager* manager_ = nullptr;
    TBFileSubsystem* files_ = nullptr;
    std::vector<int32_t>* subsystemIds_ = nullptr;
    TBFileInputHandler* input_ = nullptr;
    std::vector<float>* inputBuffer_ = nullptr;
    std::vector<uint8_t>* outputBuffer_ = nullptr;
    SurroundEncoder* engine_ = nullptr;
    FILE* output_ = nullptr;
    // complete_ is set only after a clean close; an output created but not complete is deleted by
    // cleanUp.
    bool outputCreated_ = false;
    bool complete_ = false;
};

int EncoderRun::fail(const char* message) {
    if (message) std::cerr << message << '\n';
    return 1;
}

// Takes the first subsystem type reported; an empty list, or a subsystem that is not a
// TBFileSubsystem (dynamic_cast gives null), fails. The manager stays allocated either way and is
// freed by cleanUp.
bool EncoderRun::openInput() {
    manager_ = new TBLibraryManager();
    subsystemIds_ = new std::vector<int32_t>(manager_->GetSubsystemTypeIds());
    if (subsystemIds_->empty()) return false;
    files_ = dynamic_cast<TBFileSubsystem*>(manager_->AcquireSubsystem((*subsystemIds_)[0]));
    return files_ != nullptr;
}

// Every kScanBlocksPerDecision blocks it asks scanDecide for a verdict and counts the genuine
// ones; once they exceed 5 % of the decisions the file can hold it stops, while reaching the end
// first means no multichannel content. Example: 1152000 frames give 1000 blocks and 100 expected
// decisions, so the sixth genuine decision (0.06) stops the scan.
ScanOutcome EncoderRun::preScan(uint64_t lengthFrames, int32_t channels) {
    FakeStereoScan* scan = nullptr;
    if (scanOpen(&scan) != 0) return ScanOutcome::kOutOfMemory;
    input_->SetBlockLength(kScanBlockFrames);
    std::vector<float> block(size_t(kScanBlockFrames) * size_t(channels));
    const uint64_t expected = (lengthFrames / kScanBlockFrames) / kScanBlocksPerDecision;
    scanReset(scan);
    uint32_t genuine = 0, stereoLike = 0;
    int spinnerStep = 0;
    bool noMultichannel = false, stop = false;
    std::cerr << '\n';
    for (uint64_t k = 1;; ++k) {
        (*input_) >> block.data();
        // The stop test follows the read, so the block read after the threshold was crossed is
        // discarded, and a read that leaves the reader not good is never analysed.
        if (!input_->IsGood() || stop) break;
        // The scan thresholds are on the 16-bit scale, hence the factor 32768.
        for (float& s : block) s *= 32768.0f;
        scanAnalyseBlock(scan, block.data(), int32_t(block.size()), channels);
        if (k % kScanBlocksPerDecision == 0) {
            int32_t isStereoLike = 0;
            scanDecide(scan, &isStereoLike);
            if (isStereoLike) ++stereoLike;
            else ++genuine;
            ++spinnerStep;
            std::cerr << kSpinner[spinnerStep - 1];
            if (spinnerStep == 7) spinnerStep = 0;
        }
        // The scan stops as soon as more than 5 % of the expected decisions were genuine.
        // (A stereo-like share is not acted upon: a file that passed this test is encoded whole.)
        if (scanShare(genuine, expected) > kScanGenuineShareThreshold) {
            noMultichannel = false;
            stop = true;
        } else {
            // Reassigned on every pass below the threshold; once stop is set the next pass breaks
            // before reaching here, so the flag keeps the last comparison.
            noMultichannel = true;
        }
    }
    scanClose(&scan);
    if (noMultichannel) return ScanOutcome::kNoMultichannel;
    // Encoding starts again at frame 0: the scan's reads skip no input.
    return input_->Seek(0, 0) ? ScanOutcome::kMultichannel : ScanOutcome::kRewindFailed;
}

// output_ is cleared even when flush or close fails, so cleanUp never closes the stream twice; no
// open file counts as success.
bool EncoderRun::closeOutput() {
    if (!output_) return true;
    const bool flushed = std::fflush(output_) == 0 && !std::ferror(output_);
    const bool closed = std::fclose(output_) == 0;
    output_ = nullptr;
    return flushed && closed;
}

// The engine reports its first block size in samples; each pass reads that many, passes them to
// surencEncode, writes the bytes it returns and sizes the next read to the count it asks for.
// After the end of input, passes offer 0 samples until a call leaves wanted at 0 and writes
// nothing.
int EncoderRun::encode(uint64_t lengthFrames, int32_t sampleRate, int32_t channels) {
    // Writing over the input would destroy it before it is read.
    std::error_code ec;
    // equivalent returns false with ec set when a path does not exist, as for a new output, so
    // only an existing file that is the input itself is refused.
    if (std::filesystem::equivalent(inputName_, outputName_, ec)) return fail("Could not open outputfile");
    output_ = std::fopen(outputName_.c_str(), "wb");
    if (!output_) return fail("Could not open outputfile");
    outputCreated_ = true;

    if (surencOpen(&engine_, sampleRate, kBitRate, channels, kRateMode) != SURENC_OK) {
        engine_ = nullptr;
        std::cerr << "error opening velmora encoder\n";
        return 1;
    }
    int32_t inputBlock = 0;
    if (surencStart(engine_, &inputBlock) != SURENC_OK) {
        engine_ = nullptr;  // the engine destroyed the instance itself
        return 1;
    }
    // inputBlock counts samples over all channels, the reader counts frames: 6912 samples over 6
    // channels would be 1152 frames.
    if (!input_->SetBlockLength(uint32_t(inputBlock / channels))) return fail(kOutOfMemory);
    inputBuffer_ = new std::vector<float>(size_t(inputBlock));
    outputBuffer_ = new std::vector<uint8_t>(size_t(kOutputBufferBytes));

    std::cerr << "Input  file: " << inputName_ << " (" << sampleRate << " Hz, " << channels << " channels)" << '\n';
    std::cerr << "Output file: " << outputName_ << " (" << kBitRate << " bit/s)" << '\n';

    bool endOfInput = false;
    uint64_t framesDelivered = 0;
    double progress = 0.0;
    int32_t wanted = inputBlock;
    for (;;) {
        if (!endOfInput) {
            (*input_) >> inputBuffer_->data();
            if (!input_->IsGood()) endOfInput = true;
            framesDelivered += input_->GetFramesRead();
            // Only the samples actually read are offered, fewer than a full block at the end of
            // the file.
            wanted = channels * int32_t(input_->GetFramesRead());
            // The reader shows a read error only as the end of its data: an end before the
            // length the file declares is a failure, not a shorter encode.
            if (endOfInput && framesDelivered < lengthFrames) return fail("Could not read input file");
        } else {
            wanted = 0;
        }
        int32_t inputCount = wanted;
        int32_t outputBytes = 0;
        // inputCount is in and out: a call counts as failed unless it comes back 0, all offered
        // samples taken; wanted comes back as the next request.
        if (surencEncode(engine_, inputBuffer_->data(), &inputCount, &wanted, kOutputBufferBytes,
                         outputBuffer_->data(), &outputBytes) != SURENC_OK ||
            inputCount != 0)
            return 1;
        if (outputBytes > 0 &&
            std::fwrite(outputBuffer_->data(), 1, size_t(outputBytes), output_) != size_t(outputBytes))
            return fail("Could not write outputfile");
        if (wanted == 0 && outputBytes == 0) break;
        if (!endOfInput) {
            // The converter may ask for a block one frame longer now and then.
            if (size_t(wanted) > inputBuffer_->size()) inputBuffer_->resize(size_t(wanted));
            if (!input_->SetBlockLength(uint32_t(wanted / channels))) return fail(kOutOfMemory);
        }
        progress += wanted;
        // Progress in samples over total samples; the +1 avoids dividing by zero for an empty
        // file. Example: 3000000 samples of a 1000000-frame six-channel file give 49.99, shown as
        // 49 %.
        const int percent = int(progress / double(lengthFrames + 1) / channels * 100.0);
        std::fprintf(stderr, "Encoding [%3d%%]\r", percent);
        std::fflush(stderr);
    }
    if (!closeOutput()) return fail("Could not write outputfile");
    complete_ = true;
    std::cerr << "\rEncoding successful" << '\n';
    return 0;
}

int EncoderRun::run() {
    if (!openInput()) return fail("Tonbase2 error: File Subsystem could not be acquired!");
    int32_t handlerIndex = 0;
    try {
        // A refused handler may arrive as an exception or as null; both end the run with status 1.
        input_ = files_->CreateInputHandler(inputName_, handlerIndex);
    } catch (const TBException& e) {
        std::cerr << e.Text() << '\n';
        return 1;
    }
    if (!input_) return fail("Could not open input file");
    uint32_t lengthLow = 0, lengthHigh = 0;
    input_->GetFileSize(lengthLow, lengthHigh);
    // Two 32-bit halves combined into one frame count: high 1 and low 5 give 4294967301.
    const uint64_t lengthFrames = (uint64_t(lengthHigh) << 32) | lengthLow;
    int32_t sampleRate = 0, channels = 0, reserved = 0, bytesPerFrame = 0;
    std::vector<int32_t> speakers;
    if (!input_->GetSettings(sampleRate, channels, speakers, reserved, bytesPerFrame))
        return fail("Tonbase2 error: settings could not be read from wave file!");
    if (channels != kRequiredChannels) return fail("Wrong input file, only 6 channel input allowed, sorry, exiting...");
    switch (preScan(lengthFrames, channels)) {
        case ScanOutcome::kMultichannel: break;
        case ScanOutcome::kNoMultichannel: return fail("\nNo Multichannel information could be found in inputfile.");
        case ScanOutcome::kOutOfMemory: return fail(kOutOfMemory);
        case ScanOutcome::kRewindFailed: return fail("Could not read input file");
    }
    std::cerr << "\rInitializing OK\n";
    return encode(lengthFrames, sampleRate, channels);
}

// Order matters: the engine goes before the stream, the stream is closed before a partial file is
// removed, and the subsystem is released before the manager that handed it out is deleted. Every
// pointer and flag is cleared, so a second call does nothing.
void EncoderRun::cleanUp() {
    delete inputBuffer_;
    inputBuffer_ = nullptr;
    delete outputBuffer_;
    outputBuffer_ = nullptr;
    if (engine_) surencClose(engine_);
    engine_ = nullptr;
    closeOutput();
    // A run that ends without a complete output file leaves no partial file behind (only ever a
    // regular file: an output such as a device or a pipe is not ours to remove).
    std::error_code ec;
    if (outputCreated_ && !complete_ && std::filesystem::is_regular_file(outputName_, ec))
        std::filesystem::remove(outputName_, ec);
    outputCreated_ = false;
    if (manager_ && files_) manager_->ReleaseSubsystem(files_);
    files_ = nullptr;
    input_ = nullptr;
    delete subsystemIds_;
    subsystemIds_ = nullptr;
    delete manager_;
    manager_ = nullptr;
}

}  // namespace

// Example: 6 of 100 gives 0.06, above the 0.05 stop threshold; NaN compares false, so 0 of 0 never
// stops the scan.
float scanShare(uint32_t count, uint64_t expectedDecisions) {
    if (expectedDecisions == 0)
        return count > 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    return float(count) / float(expectedDecisions);
}

// The option check precedes the banner, so either option wins wherever it stands; otherwise two
// non-null paths are required and further arguments are ignored.
int runEncoderProgram(int argc, char** argv) {
    const char* invocation = argc > 0 && argv[0] ? argv[0] : "velmora_encoder";
    // Asked for, the usage text (the same text) and the version go to standard output alone.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        if (a == "--help") {
            printUsage(std::cout, invocation);
            std::cout.flush();
            return 0;
        }
        if (a == "--version") {
            std::cout << "velmora_encoder " << velmora::cli::projectVersion() << '\n';
            std::cout.flush();
            return 0;
        }
    }
    printBanner();
    if (argc < 3 || !argv[1] || !argv[2]) {
        printUsage(std::cerr, invocation);
        return 1;
    }
    try {
        // Inside the try, so if run throws, the destructor releases everything and removes a
        // partial output before the handler prints.
        EncoderRun run(argv[1], argv[2]);
        return run.run();
    } catch (const TBException& e) {
        std::cerr << e.Text() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Error: unexpected failure" << '\n';
    }
    return 1;
}

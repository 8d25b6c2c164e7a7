/*
 * Turns the caller's interleaved float frames into the file's sample format and writes them block
 * by block, holding the settings, the block buffer and the loss flag that file output handlers
 * share. SetSettings and SetBlockLength both size the buffer through ensureBuffer, which also
 * tells the conversion tool how many samples one block holds. The first Write emits the header
 * through the derived writeHeader hook; Close emits it then if nothing was written, runs
 * finishFile, closes the stream and keeps its result. SetSettings is refused once writing has
 * started or the handler is closed.
 */
#include "tb_block_output_handler.h"

#include <algorithm>
#include <new>

namespace {
constexpr int kSpeakerBits = 18;  // channel-mask positions defined for WAVE_FORMAT_EXTENSIBLE
// Upper bound for one block buffer (1 GiB); for example 1024 frames of 64 channels at 64 bits need
// 524288 bytes, far below it.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;
}  // namespace

// The conversion tool is requested before the file is opened, so a missing tool throws before any
// file is created or truncated.
TBBlockOutputHandler::TBBlockOutputHandler(const TBString& fileName, TBToolManager* toolManager, const char* method)
    : fileName_(fileName), toolManager_(toolManager) {
    TBDatatypeConversionToolInit init;  // file integers are little-endian
    // A null tool manager leaves float2int_ empty, which the next line reports like a refused
    // request.
    if (toolManager_ != nullptr) float2int_ = toolManager_->RequestConversionTool(kTBConversionFloat2Int, init);
    if (!float2int_) throw TBException(method, "requesting datatype conversion tool failed!");
    if (!file_.Open(fileName_, "wb")) throw TBFileException(method, "file could not be opened for writing", fileName_);
}

// Derived handlers close in their own destructors, where their completion still runs.
TBBlockOutputHandler::~TBBlockOutputHandler() { Close(); }

bool TBBlockOutputHandler::SetSettings(int32_t sampleRate, int32_t channels, const std::vector<int32_t>& speakers,
                                       int32_t sampleFormat, int32_t bitsPerSample) {
    if (closed_ || started_ || sampleRate <= 0 || channels <= 0 || channels > 0xFFFF) return false;
    const bool integer = sampleFormat == kTBSampleFormatInteger &&
                         (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    const bool floating = sampleFormat == kTBSampleFormatFloat && (bitsPerSample == 32 || bitsPerSample == 64);
    if (!integer && !floating) return false;
    // Bytes per frame, e.g. 6 channels of 24 bits give 6 × 3 = 18.
    const uint64_t frameBytes = uint64_t(channels) * uint64_t(bitsPerSample / 8);
    if (frameBytes > 0xFFFF) return false;  // WAV's block align field is 16 bits
    uint32_t mask = 0;
    // Without speakers the first `channels` positions are used, e.g. 6 channels give mask 0x3F.
    if (speakers.empty()) {
        // More channels than named positions: none named.
        mask = channels > kSpeakerBits ? 0 : uint32_t((uint64_t(1) << channels) - 1);
    } else {
        if (speakers.size() != size_t(channels)) return false;
        int previous = 0;
        for (int32_t s : speakers) {
            // Numbers must rise strictly and stay within 1..18, so duplicates and unordered lists
            // are refused; {1, 2, 4} sets bits 0, 1 and 3, mask 0xB.
            if (s <= previous || s > kSpeakerBits) return false;
            mask |= uint32_t(1) << (s - 1);
            previous = s;
        }
    }
    // ensureBuffer reads frameBytes_ and channels_, so they are set first and restored on failure,
    // leaving the previous settings, buffer and sample count in force.
    const uint32_t previousFrameBytes = frameBytes_, previousChannels = channels_;
    frameBytes_ = uint32_t(frameBytes);
    channels_ = uint32_t(channels);
    if (!ensureBuffer()) {
        frameBytes_ = previousFrameBytes;
        channels_ = previousChannels;
        return false;
    }
    sampleRate_ = uint32_t(sampleRate);
    channelMask_ = mask;
    sampleFormat_ = sampleFormat;
    bits_ = uint32_t(bitsPerSample);
    speakers_ = speakers;
    return true;
}

// speakers and reserved are cleared even when unconfigured; the other outputs are then left
// untouched.
bool TBBlockOutputHandler::GetSettings(int32_t& sampleRate, int32_t& channels, std::vector<int32_t>& speakers,
                                       int32_t& reserved, int32_t& bytesPerFrame, int32_t* sixth) {
    speakers.clear();
    reserved = 0;
    if (!configured()) return false;
    sampleRate = int32_t(sampleRate_);
    channels = int32_t(channels_);
    bytesPerFrame = int32_t(frameBytes_);
    if (sixth != nullptr) *sixth = int32_t(bits_);
    speakers = reportedSpeakers();
    return true;
}

// Sizes the buffer for one block of encoded frames, e.g. 1024 frames × 18 bytes = 18432; on
// refusal or bad_alloc the buffer keeps its old size.
bool TBBlockOutputHandler::ensureBuffer() {
    const uint64_t bytes = uint64_t(blockLength_) * frameBytes_;
    if (bytes > kMaxBlockBytes) return false;
    try {
        buffer_.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The tool converts one block at a time: 1024 frames × 6 channels = 6144 samples.
    float2int_->SetSampleCount(uint32_t(uint64_t(blockLength_) * channels_));
    return true;
}

// Before SetSettings only the length is stored; the buffer is sized when the settings arrive.
bool TBBlockOutputHandler::SetBlockLength(uint32_t frames) {
    if (frames == 0) return false;
    const uint32_t previous = blockLength_;
    blockLength_ = frames;
    if (configured() && !ensureBuffer()) {
        blockLength_ = previous;
        return false;
    }
    return true;
}

// Writes exactly one block; a failure shows only through IsGood.
TBAudioDrain& TBBlockOutputHandler::operator<<(const float* source) {
    Write(source, blockLength_);
    return *this;
}

bool TBBlockOutputHandler::Write(const float* source, uint32_t frames) {
    // Once good_ is false every later write fails; writing before SetSettings clears it too.
    if (!good_ || !configured()) {
        good_ = false;
        return false;
    }
    if (!started_) {
        // Set before writeHeader, so a failed header is not retried and the settings stay fixed.
        started_ = true;
        if (!writeHeader()) {
            good_ = false;
            return false;
        }
    }
    // Refuse what the format cannot describe instead of wrapping its sizes.
    const uint64_t room = (dataByteLimit() - std::min(dataByteLimit(), dataBytes_)) / frameBytes_;
    // E.g. a limit of 100 bytes, 90 written and 4-byte frames leave room for 2 frames; asking for
    // 5 writes 2, clears good_ and returns false.
    const uint32_t accepted = uint32_t(std::min<uint64_t>(frames, room));
    TBSampleLayout layout;
    layout.isFloat = sampleFormat_ == kTBSampleFormatFloat;
    layout.bits = bits_;
    layout.unsignedBytes = unsignedBytes();
    for (uint32_t done = 0; done < accepted;) {
        // Chunks never exceed blockLength_, the capacity of buffer_.
        const uint32_t n = std::min(accepted - done, blockLength_);
        const size_t samples = size_t(n) * channels_;
        TBSampleCodec::Encode(source + size_t(done) * channels_, buffer_.data(), samples, layout, *float2int_);
        if (!file_.Write(buffer_.data(), size_t(n) * frameBytes_)) {
            good_ = false;
            return false;
        }
        // Counters grow only after the chunk reached the stream.
        dataBytes_ += uint64_t(n) * frameBytes_;
        framesWritten_ += n;
        done += n;
    }
    if (accepted < frames) good_ = false;
    return accepted == frames;
}

bool TBBlockOutputHandler::Close() {
    // Repeated calls return the first result without touching the stream again.
    if (closed_) return closeResult_;
    closed_ = true;
    // A handler without settings, or one that lost samples, reports false but still closes its
    // stream.
    bool ok = good_ && configured();
    if (configured()) {
        // A file without samples still gets its header before completion.
        if (!started_) {
            started_ = true;
            ok = writeHeader() && ok;
        }
        ok = finishFile() && ok;
    }
    // The stream is closed even when the header or completion failed.
    ok = file_.Close() && ok;
    good_ = false;
    closeResult_ = ok;
    return ok;
}

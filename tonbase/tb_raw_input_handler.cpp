/*
 * Reads a headerless sample file through TBBlockInputHandler. The constructor opens the file and
 * records its size. SetSettings checks a new layout and commits it only when the block length can
 * be re-applied. readFrames serves the base class's byte-offset requests with whole frames only,
 * and totalFrames depends on the current frame width.
 */
#include "tb_raw_input_handler.h"

#include <algorithm>

namespace {

constexpr const char* kConstructorMethod = "TBGenericRAWFileInputHandler::TBGenericRAWFileInputHandler()";
constexpr int32_t kSpeakerCount = 18;  // the WAVE_FORMAT_EXTENSIBLE speaker positions

// Accepts an empty list or exactly one speaker per channel, strictly ascending within 1..18; for
// two channels {1,2} passes, while {2,1} and {1,1} fail.
bool validSpeakers(const std::vector<int32_t>& speakers, int32_t channels) {
    if (speakers.empty()) return true;
    if (speakers.size() != size_t(channels)) return false;
    int32_t previous = 0;
    for (int32_t s : speakers) {
        if (s <= previous || s > kSpeakerCount) return false;
        previous = s;
    }
    return true;
}

}  // namespace

TBGenericRAWFileInputHandler::TBGenericRAWFileInputHandler(const TBString& strFileIdentifier,
                                                           TBToolManager* toolManager)
    : TBBlockInputHandler(strFileIdentifier, toolManager) {
    // The trial read refuses what opens but cannot be read, such as a directory.
    uint8_t first = 0;
    // The size is stored inside the condition. An empty file skips the trial read and is accepted.
    if (!file_.Open(strFileIdentifier, "rb") || (fileSize_ = file_.Size()) < 0 ||
        (fileSize_ > 0 && file_.ReadAt(0, &first, 1) != 1))
        throw TBFileException(kConstructorMethod, "file could not be opened", strFileIdentifier);
    obtainTools(kConstructorMethod);
}

TBGenericRAWFileInputHandler::~TBGenericRAWFileInputHandler() = default;

bool TBGenericRAWFileInputHandler::SetSettings(int32_t sampleRate, int32_t channels,
                                               const std::vector<int32_t>& speakers, int32_t sampleFormat,
                                               int32_t bitsPerSample) {
    TBSampleLayout layout;
    layout.isFloat = sampleFormat == kTBSampleFormatFloat;
    // A negative width becomes 0, which IsSupported rejects.
    layout.bits = uint32_t(std::max(bitsPerSample, 0));
    if (sampleRate <= 0 || channels <= 0 || channels > 0xFFFF || bitsPerSample % 8 != 0 || !layout.IsSupported() ||
        (sampleFormat != kTBSampleFormatFloat && sampleFormat != kTBSampleFormatInteger) ||
        !validSpeakers(speakers, channels)) {
        return false;
    }
    // Six channels of 24-bit samples give 6 × 3 = 18 bytes per frame.
    const uint64_t frameBytes = uint64_t(channels) * layout.Bytes();
    if (frameBytes > 0xFFFF) return false;  // the largest frame a WAV file can describe
    // Channel count and frame width are set first so that SetBlockLength, re-applied with the
    // current length, sees the new frame. When it refuses, both are restored and nothing else has
    // changed.
    const uint32_t previousFrameBytes = frameBytes_, previousChannels = channels_;
    frameBytes_ = uint32_t(frameBytes);
    channels_ = uint32_t(channels);
    if (!SetBlockLength(GetBlockLength())) {
        frameBytes_ = previousFrameBytes;
        channels_ = previousChannels;
        return false;
    }
    sampleRate_ = uint32_t(sampleRate);
    layout_ = layout;
    speakers_ = speakers;
    // Reading starts again at frame 0 under the new layout.
    restart();
    return true;
}

bool TBGenericRAWFileInputHandler::GetSettings(int32_t& sampleRate, int32_t& channels,
                                               std::vector<int32_t>& speakers, int32_t& reserved,
                                               int32_t& bytesPerFrame, int32_t* sixth) {
    sampleRate = int32_t(sampleRate_);
    channels = int32_t(channels_);
    speakers = speakers_;
    reserved = 0;
    bytesPerFrame = int32_t(frameBytes_);
    if (sixth != nullptr) *sixth = int32_t(layout_.bits);
    return true;
}

bool TBGenericRAWFileInputHandler::readFrames(void* destination, uint64_t byteOffset, uint32_t frames,
                                              uint32_t& framesRead) {
    framesRead = 0;
    // Only bytes in whole frames count: a 10-byte file with 4-byte frames gives 2 frames, or 8
    // bytes.
    const uint64_t readable = totalFrames() * frameBytes_;
    if (byteOffset >= readable) return false;
    // Whole frames only: a trailing partial frame is never delivered.
    const uint64_t wanted = std::min<uint64_t>(uint64_t(frames) * frameBytes_, readable - byteOffset);
    const size_t got = file_.ReadAt(int64_t(byteOffset), destination, size_t(wanted));
    // A short read reports only the complete frames it obtained and returns false.
    framesRead = uint32_t(got / frameBytes_);
    return got == wanted;
}

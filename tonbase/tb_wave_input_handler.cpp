/*
 * Adapts TBWaveFile to the block reader base. The constructor opens and checks the file once and
 * throws on failure, so every override can read the already-checked wave_ directly. IsWaveFile
 * runs the same checks on a throwaway TBWaveFile to probe a file without building a handler.
 */
#include "tb_wave_input_handler.h"

namespace {

constexpr const char* kConstructorMethod = "TBGenericWaveFileInputHandler::TBGenericWaveFileInputHandler()";
// WAVE_FORMAT_EXTENSIBLE defines speaker positions for channel-mask bits 0..17.
constexpr int kSpeakerBits = 18;

}  // namespace

bool TBGenericWaveFileInputHandler::IsWaveFile(const TBString& fileName, TBString* reason) {
    TBWaveFile probe;
    const bool ok = probe.Open(fileName);
    // On success the reason is set to an empty string, so a caller reusing one string never keeps
    // an earlier message.
    if (reason != nullptr) *reason = ok ? TBString() : probe.GetLastError();
    return ok;
}

TBGenericWaveFileInputHandler::TBGenericWaveFileInputHandler(const TBString& strFileIdentifier,
                                                             TBToolManager* toolManager)
    : TBBlockInputHandler(strFileIdentifier, toolManager) {
    // Open comes before obtainTools, so a file that is not a readable WAV throws before any tool
    // is obtained. The debug print keeps the detailed reason, which the exception's fixed message
    // lacks.
    if (!wave_.Open(strFileIdentifier)) {
        TBDebugPrint(strFileIdentifier + ": " + wave_.GetLastError());
        throw TBFileException(kConstructorMethod, "file could not be read as wave file", strFileIdentifier);
    }
    obtainTools(kConstructorMethod);
}

TBGenericWaveFileInputHandler::~TBGenericWaveFileInputHandler() = default;

bool TBGenericWaveFileInputHandler::GetSettings(int32_t& sampleRate, int32_t& channels,
                                                std::vector<int32_t>& speakers, int32_t& reserved,
                                                int32_t& bytesPerFrame, int32_t* sixth) {
    speakers.clear();
    reserved = 0;
    // A rate that does not fit the signed field cannot be reported truthfully.
    if (wave_.GetSampleRate() > uint32_t(INT32_MAX)) return false;
    sampleRate = int32_t(wave_.GetSampleRate());
    channels = int32_t(wave_.GetChannels());
    bytesPerFrame = int32_t(wave_.GetBlockAlign());
    if (sixth != nullptr) *sixth = int32_t(wave_.GetSampleWidth());
    // Only the extensible header carries a channel mask. Each set bit k below 18 is reported as
    // speaker k + 1, so mask 0x3F gives speakers 1 to 6 and higher bits are dropped. Plain headers
    // report no speakers.
    if (wave_.IsExtensible()) {
        const uint32_t mask = wave_.GetFormat().channelMask();
        for (int k = 0; k < kSpeakerBits; ++k)
            if (mask & (uint32_t(1) << k)) speakers.push_back(k + 1);
    }
    return true;
}

TBSampleLayout TBGenericWaveFileInputHandler::sampleLayout() const {
    TBSampleLayout layout;
    layout.isFloat = wave_.IsFloat();
    layout.bits = wave_.GetSampleWidth();
    layout.unsignedBytes = true;  // 8-bit WAV samples are unsigned with 128 as silence
    return layout;
}

bool TBGenericWaveFileInputHandler::readFrames(void* destination, uint64_t byteOffset, uint32_t frames,
                                               uint32_t& framesRead) {
    return wave_.ReadFrames(destination, byteOffset, frames, framesRead);
}

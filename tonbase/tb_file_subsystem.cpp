/*
 * Creates, owns and destroys the file handlers, choosing the handler class from the type tables
 * that Init fills. An index picks a table entry: raw entries build raw handlers and every other
 * type builds a WAV handler, while the detect entry asks DetectFileType first. Handlers stay in
 * inputHandlers_ or outputHandlers_ until DestroyHandler or the destructor removes them, and
 * lastError_ holds why the last creation returned null.
 */
#include "tb_file_subsystem.h"

#include <algorithm>

#include "tb_file_stream.h"
#include "tb_raw_input_handler.h"
#include "tb_raw_output_handler.h"
#include "tb_wave_input_handler.h"
#include "tb_wave_output_handler.h"

TBFileSubsystem::TBFileSubsystem(TBToolManager* toolManager) : toolManager_(toolManager) { Init(); }

// Input handlers are destroyed before output handlers; each output handler closes its file in its
// destructor.
TBFileSubsystem::~TBFileSubsystem() {
    inputHandlers_.clear();
    outputHandlers_.clear();
}

TBSubsystemStatus TBFileSubsystem::GetStatus() const {
    // The status counts the handlers of both kinds still owned.
    return TBSubsystemStatus(kTypeId, GetVersion(),
                             int32_t(inputHandlers_.size() + outputHandlers_.size()));
}

TBVersion TBFileSubsystem::GetVersion() const { return TBVersion(2, 0, 0); }

TBString TBFileSubsystem::GetDescription() const {
    return "reads RIFF/WAVE files (8 to 64-bit integer, 32 and 64-bit float, extensible) and writes WAV files";
}

void TBFileSubsystem::RegisterInputHandlerTypes() {
    // Index 0 detects, 1 is raw, 2 and 3 are WAV.
    inputTypes_ = {kTBHandlerDetect, kTBHandlerRaw, kTBHandlerWave, kTBHandlerWaveAlternative};
}

void TBFileSubsystem::RegisterOutputHandlerTypes() {
    // Output indices 0 and 2 write WAV, 1 raw samples.
    outputTypes_ = {kTBHandlerWaveAlternative, kTBHandlerRaw, kTBHandlerWave};
}

void TBFileSubsystem::Init() {
    RegisterInputHandlerTypes();
    RegisterOutputHandlerTypes();
}

int32_t TBFileSubsystem::DetectFileType(const TBString& strFileIdentifier) {
    // The standard input can be read only once: it is taken to be WAV, and the handler's own
    // open refuses anything else.
    if (strFileIdentifier == TBFileStream::kStandardStreamName) return kTBHandlerWaveAlternative;
    TBString reason;
    // On failure the reason filled in here becomes part of lastError_.
    if (TBGenericWaveFileInputHandler::IsWaveFile(strFileIdentifier, &reason)) return kTBHandlerWaveAlternative;
    lastError_ = "file could not be read as wave file: " + reason;
    return -1;
}

TBFileInputHandler* TBFileSubsystem::CreateInputHandler(const TBString& strFileIdentifier,
                                                        int32_t& handlerIndex) {
    lastError_.clear();
    // An index of -1 asks for raw input.
    int32_t type = kTBHandlerRaw;
    if (handlerIndex != -1) {
        if (handlerIndex < 0 || size_t(handlerIndex) >= inputTypes_.size()) {
            lastError_ = "no input handler type " + std::to_string(handlerIndex);
            return nullptr;
        }
        type = inputTypes_[size_t(handlerIndex)];
    }
    if (type == kTBHandlerDetect) {
        type = DetectFileType(strFileIdentifier);
        if (type < 0) {
            // The index becomes -1 so the caller can retry as raw with the same variable.
            handlerIndex = -1;
            return nullptr;
        }
    }
    // Space is reserved before the handler is built, so an allocation failure throws before a file
    // is opened, and push_back cannot fail afterwards; a throwing handler constructor adds
    // nothing.
    inputHandlers_.reserve(inputHandlers_.size() + 1);
    if (type == kTBHandlerRaw) {
        inputHandlers_.push_back(std::make_unique<TBGenericRAWFileInputHandler>(strFileIdentifier, toolManager_));
    } else {
        inputHandlers_.push_back(std::make_unique<TBGenericWaveFileInputHandler>(strFileIdentifier, toolManager_));
    }
    return inputHandlers_.back().get();
}

TBFileOutputHandler* TBFileSubsystem::CreateOutputHandler(const TBString& strFileIdentifier,
                                                          int32_t& handlerIndex) {
    lastError_.clear();
    if (handlerIndex < 0 || size_t(handlerIndex) >= outputTypes_.size()) {
        lastError_ = "no output handler type " + std::to_string(handlerIndex);
        return nullptr;
    }
    const int32_t type = outputTypes_[size_t(handlerIndex)];
    outputHandlers_.reserve(outputHandlers_.size() + 1);
    if (type == kTBHandlerRaw) {
        outputHandlers_.push_back(std::make_unique<TBGenericRAWFileOutputHandler>(strFileIdentifier, toolManager_));
    } else {
        outputHandlers_.push_back(std::make_unique<TBGenericWaveFileOutputHandler>(strFileIdentifier, toolManager_));
    }
    return outputHandlers_.back().get();
}

void TBFileSubsystem::DestroyHandler(TBFileHandler* handler) {
    if (handler == nullptr) return;
    // Both kinds are compared as TBFileHandler*, which adjusts output-handler pointers to that
    // base just as the caller's pointer was.
    auto sameHandler = [handler](const auto& owned) { return static_cast<TBFileHandler*>(owned.get()) == handler; };
    auto in = std::find_if(inputHandlers_.begin(), inputHandlers_.end(), sameHandler);
    if (in != inputHandlers_.end()) {
        inputHandlers_.erase(in);
        return;
    }
    auto out = std::find_if(outputHandlers_.begin(), outputHandlers_.end(), sameHandler);
    // A pointer owned by neither list is ignored.
    if (out != outputHandlers_.end()) outputHandlers_.erase(out);
}

#include "tb_exception.h"

#include <atomic>

namespace {
// The only process-wide mutable state besides the two single-instance flags: the
// debug channel is chosen by the program, not by any one library instance.
std::atomic<TBDebugSink> gDebugSink{nullptr};
}  // namespace

void TBSetDebugOutput(TBDebugSink sink) { gDebugSink.store(sink); }

void TBDebugPrint(const TBString& text) {
    TBDebugSink sink = gDebugSink.load();
    if (sink == nullptr) return;
    const TBString line = "DEBUG: " + text;
    sink(line.c_str());
}

TBException::TBException(TBString method, TBString message)
    : TBException(std::move(method), std::move(message), true) {}

TBException::TBException(TBString method, TBString message, bool announce)
    : method_(std::move(method)), message_(std::move(message)) {
    refreshWhat(announce);
}

TBString TBException::Text() const { return "-> Exception!\n" + method_ + ": " + message_; }

void TBException::refreshWhat(bool announce) {
    what_ = Text();
    if (announce) TBDebugPrint(what_);
}

TBFileException::TBFileException(TBString method, TBString message, TBString fileName)
    : TBException(std::move(method), std::move(message), false), fileName_(std::move(fileName)) {
    refreshWhat(true);
}

TBString TBFileException::Text() const { return TBException::Text() + "; file: " + fileName_; }

// The progress line of a long run on standard error, rewritten in place ("\r"), in the form
// velmora_encoder shows: "Encoding [ 42%]", or "Encoding 12.3 s" when the total is not known
// (a pipe). Quiet: nothing at all.
#pragma once
#include <chrono>
#include <string>

namespace velmora::cli {

class ProgressLine {
public:
    ProgressLine(const char* label, bool quiet) : label_(label), quiet_(quiet) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // done of total; the percentage is truncated. Updates come at most ten times a second.
    void fraction(double done, double total);
    // An amount without a total, such as seconds of audio: "12.3 s".
    void amount(double value, const char* unit);
    // Shows the last update, also one that came too soon after the one before.
    void finish();
    // Wipes the line, so that what follows starts on a clean one.
    void clear();

private:
    void show(const std::string& text, bool now = false);

    std::string label_;
    bool quiet_;
    std::string shown_, latest_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace velmora::cli

#include "progress_line.h"

#include <algorithm>
#include <cstdio>

namespace velmora::cli {

namespace {
// Rewriting the line more often than this is only cost: nobody reads that fast.
constexpr std::chrono::milliseconds kInterval(100);
}  // namespace

void ProgressLine::fraction(double done, double total) {
    if (quiet_) return;
    const int percent = total > 0.0 ? std::clamp(int(100.0 * done / total), 0, 100) : 0;
    char text[32];
    std::snprintf(text, sizeof text, " [%3d%%]", percent);
    show(text);
}

void ProgressLine::amount(double value, const char* unit) {
    if (quiet_) return;
    char text[48];
    std::snprintf(text, sizeof text, " %.1f %s", value, unit);
    show(text);
}

void ProgressLine::finish() {
    if (!quiet_ && !latest_.empty()) show(latest_, true);
}

void ProgressLine::show(const std::string& text, bool now) {
    latest_ = text;
    const auto time = std::chrono::steady_clock::now();
    if (text == shown_ || (!now && !shown_.empty() && time - last_ < kInterval)) return;
    // The new text may be shorter than the one it replaces.
    const size_t width = label_.size() + std::max(text.size(), shown_.size());
    std::fprintf(stderr, "\r%-*s\r", int(width), (label_ + text).c_str());
    std::fflush(stderr);
    shown_ = text;
    last_ = time;
}

void ProgressLine::clear() {
    if (quiet_ || shown_.empty()) return;
    std::fprintf(stderr, "\r%*s\r", int(label_.size() + shown_.size()), "");
    std::fflush(stderr);
    shown_.clear();
}

}  // namespace velmora::cli

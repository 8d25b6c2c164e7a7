/*
 * Fills the window as the header describes: a quarter sine rising to 1 over 448 samples, ones
 * until the hop, then the mirrored fall.
 */
#include "taper_window.h"

#include <cmath>

namespace velmora {

void makeTaperWindow(float* window) {
    constexpr double kQuarter = 2.0 * kTaperOverlap;  // 896: sin reaches 1 after 448 samples
    for (int n = 0; n < kTaperOverlap; ++n) window[n] = float(std::sin(M_PI * n / kQuarter));
    for (int n = kTaperOverlap; n < kTaperHop; ++n) window[n] = 1.0f;
    for (int n = 0; n < kTaperOverlap; ++n)
        window[kTaperHop + n] = float(std::sin(M_PI * (kTaperOverlap + n) / kQuarter));
}

}  // namespace velmora

// The 1024-sample analysis/synthesis window for a hop of 576: sine rise over 448 samples, flat
// for 128, sine fall over 448. Its square overlap-adds to 1 at a hop of 576.
#pragma once

namespace velmora {

constexpr int kTaperWindowLength = 1024;
constexpr int kTaperHop = 576;
constexpr int kTaperOverlap = kTaperWindowLength - kTaperHop;  // 448

void makeTaperWindow(float* window /* kTaperWindowLength */);

}  // namespace velmora

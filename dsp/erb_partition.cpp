#include "erb_partition.h"

#include <algorithm>
#include <cmath>

namespace velmora {

double erbRate(double hz) { return 21.4 * std::log10(1.0 + 0.00437 * hz); }
double erbToHz(double erb) { return (std::pow(10.0, erb / 21.4) - 1.0) / 0.00437; }

bool makeErbPartition(int32_t sampleRate, double stepErb, double lowestErb, int minWidth, ErbPartition& out) {
    out.count = 0;
    if (sampleRate <= 0 || !(stepErb > 0.0) || minWidth < 1) return false;
    // Band 1 must be at least as wide as one step at the bottom of the scale; later bands at least
    // as wide as the band below them.
    int previousWidth = int(std::floor(erbToHz(stepErb) / sampleRate * 1024.0 + 0.5));
    int previousEdge = 0;
    double target = std::max(lowestErb, stepErb);
    for (;;) {
        if (out.count == kErbMaxBands) return false;
        const double targetHz = erbToHz(target);
        int b = previousEdge;
        while (b < kErbBins) {
            const int width = b - previousEdge;
            if (double(int64_t(sampleRate) * b / 1024) >= targetHz && width >= minWidth && width >= previousWidth)
                break;
            ++b;
        }
        b = std::min(b, kErbBins);
        out.edges[out.count] = b;
        if (out.count > 0) previousWidth = b - previousEdge;
        ++out.count;
        previousEdge = b;
        if (b >= kErbBins) return true;
        target += stepErb;
    }
}

bool makeEqualisationBands(int32_t sampleRate, ErbPartition& out) {
    return makeErbPartition(sampleRate, 0.5, std::max(erbRate(1.0), 0.5), 5, out);
}

}  // namespace velmora

// Band partitions on the ERB-rate scale E(f) = 21.4 log10(1 + 0.00437 f), as lists of exclusive
// upper bin edges of a 1024-point transform (513 bins; band 0 starts at bin 0).
#pragma once
#include <cstdint>

namespace velmora {

constexpr int kErbMaxBands = 100;
constexpr int kErbBins = 513;

double erbRate(double hz);
double erbToHz(double erb);

struct ErbPartition {
    int count = 0;
    int32_t edges[kErbMaxBands] = {};
    int first(int band) const { return band == 0 ? 0 : edges[band - 1]; }
    int width(int band) const { return edges[band] - first(band); }
};

// Walks the bin index upward from the previous edge until the bin frequency (integer
// sampleRate * b / 1024) reaches the band's ERB target, the band is at least minWidth bins and
// at least as wide as the band before it. Targets start at max(lowestErb, stepErb) and grow by
// stepErb. False when more than kErbMaxBands bands would result or the arguments are unusable.
bool makeErbPartition(int32_t sampleRate, double stepErb, double lowestErb, int minWidth, ErbPartition& out);

// The 0.5-ERB equalisation bands of the down-mix, at least 5 bins wide.
bool makeEqualisationBands(int32_t sampleRate, ErbPartition& out);

}  // namespace velmora

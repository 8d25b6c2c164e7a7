// Real FFTs of the psychoacoustic model: 1024 points for long blocks, 256 for each short window,
// with the sin^2 analysis window applied on the way in. Radix-2 on N/2 complex points plus the
// real-signal split, twiddles precomputed at set-up; unscaled (X[k] = sum w[n] x[n] e^-2pi i kn/N).
#pragma once
#include <stdint.h>

#include "build_variant.h"

namespace mp3 {

template <int N>
struct PsyFftTables {
    float window[N];          // sin^2((n + 0.5) pi / N)
    // Twiddles of the complex stages, contiguous per stage: the stage that joins blocks of
    // `half` points uses e^{-2 pi i k / (2 half)}, k < half, at [half, 2 half).
    float cosT[N / 2];
    float sinT[N / 2];
    float splitCos[N / 4 + 1];  // e^{-2 pi i k / N} for the split
    float splitSin[N / 4 + 1];
    uint16_t bitReverse[N / 2];
};

namespace VELMORA_MP3_BUILD {

template <int N>
void psyFftSetup(PsyFftTables<N>& t);
// time[N] -> re[N/2], im[N/2] for bins 0 .. N/2 - 1 (the window is applied here).
template <int N>
void psyFft(const PsyFftTables<N>& t, const float* time, float* re, float* im);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

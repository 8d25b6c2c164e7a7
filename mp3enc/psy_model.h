// State and set-up of the psychoacoustic model: per sample rate and bandwidth the partition
// layout, thresholds in quiet and SNR parameters; per channel what the model keeps across
// granules (the two previous FFT spectra, the pre-echo memory, the transient energies). The
// pipeline reaches the model only through the functions of analysis_record.h.
#pragma once
#include <stdint.h>

#include "psy_fft.h"
#include "psy_tables.h"

namespace mp3 {

// Samples the model looks back before the first sample the filter bank takes for a granule: the
// 1024-point FFT is centred on the long MDCT window (the analysis filter delays by 256 samples).
constexpr int32_t kPsyLookback = 768;

// The model's energy constants (E0, the loud-granule limit and its cap, the MDCT/FFT comparison)
// are applied to line energies this many times smaller than this encoder's. Our lines are on the
// decoder's scale (the standard's analysis window, the MDCT's 1/9 and 1/3), where the constants
// taken as they stand would ask up to 60 dB of signal-to-mask ratio of nearly every tonal
// partition (E0 = 1000 is a line of amplitude 32) and cap every threshold of a moderately loud
// granule; measured on the team's clip set, that coded piano and dense material worse (piano
// total NMR 0.4 dB, disturbed frames 7 % -> 12 %), so the constants act 30 dB higher.
constexpr float kModelEnergyScale = 1024.0f;

struct PsyBlockSetup {
    const PsyPartitionTable* table;
    int32_t partitions;              // partitions that start below the bandwidth
    int32_t lines;                   // MDCT lines below the bandwidth (per window for short blocks)
    int32_t bins;                    // FFT bins below the bandwidth
    float quiet[kMaxPartitions];     // threshold in quiet, line-energy units
    float minSnrDb[kMaxPartitions];
    float invLines[kMaxPartitions];  // 1 / MDCT lines of the partition
    float e0;                        // energy above which tonal maskers ask for more SNR
};

struct PsyConfig {
    int32_t sampleRateIndex;
    int32_t bandwidthLines;
    int32_t codedBandsLong, codedBandsShort;
    float nmtDb, tmnDb, riseLimit, preEchoFloor;
    PsyBlockSetup longBlock, shortBlock;
    PsyFftTables<1024> fftLong;
    PsyFftTables<256> fftShort;
};

struct PsyChannelState {
    float re[2][512], im[2][512], mag[2][512];  // the previous FFT spectrum and the one before
    int32_t previousBlockType;
    int32_t spectraSeen;                     // FFT spectra kept so far (the prediction needs two)
    float remembered[kMaxPartitions];        // long-block thresholds for pre-echo control
    float rememberedShort[kMaxPartitions];   // the last short window's thresholds
    float previousLong[kMaxPartitions];      // the last long granule's final thresholds
    float transDet[12];                      // high-passed energies of 96-sample sub-blocks
    float transIn, transOut;                 // the transient filter's state
};

}  // namespace mp3

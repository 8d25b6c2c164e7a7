// What stage A (analysis) hands stage B (coding) for one granule: per channel the spectrum, the
// block type and the per-band energies, masking thresholds and perceptual entropy; the stereo
// decision; and the ancillary bytes of the frame that ends with this granule.
#pragma once
#include <stdint.h>

#include "build_variant.h"
#include "psy_model.h"

namespace mp3 {

constexpr int kMaxBands = 39;  // long blocks: 22 bands; short blocks: 13 bands x 3 windows

struct ChannelAnalysis {
    float spectrum[576];      // long blocks in line order, short blocks window-major (192 per window)
    int32_t blockType;
    int32_t bandCount;        // 22 long, 39 short (index band * 3 + window)
    int32_t codedBands;       // bands (long) or band rows (short) that start below the bandwidth
    float energy[kMaxBands];
    // The energy the minimum signal-to-mask ratios are taken against: the band's own, and for
    // middle and side the lower of left's and right's (their noise lands in both).
    float ratioEnergy[kMaxBands];
    float threshold[kMaxBands];
    float quiet[kMaxBands];       // threshold in quiet: no threshold is ever moved below it
    float formFactor[kMaxBands];  // sum of sqrt(|line|): how the quantiser's noise spreads over the band
    float maxLine[kMaxBands];
    float pe[kMaxBands];          // perceptual entropy of the band
    float peTotal;
    // Onsets in the window (how much of its coding noise would lie unmasked before an attack):
    // the largest energy ratio of a 96-sample part to the quietest part before it (0 when no
    // part is above about -60 dBFS), and the first part (0..11) that rises 20 dB over the
    // quietest before it, -1 for none.
    float onsetContrast;
    int32_t onsetPart;
    // The part (0..5) of the next window's first half where that window will find an onset, -1
    // for none: the next window's first half is this window's second, so it is known now.
    int32_t nextOnsetPart;
};

struct GranuleRecord {
    ChannelAnalysis channel[2];
    int32_t midSide;          // mode extension bit 1 for this granule
    int32_t inputValues;      // input values this granule was made from
    int32_t filled;
    int32_t ancillaryCount;   // caller's count stored with this granule (0 = none)
    int32_t ancillaryTaken;   // what the caller's count was lowered by for this frame
    uint8_t ancillary[256];
};

// The one seam between the pipeline and the psychoacoustic model.
namespace VELMORA_MP3_BUILD {

// audioRate: bit/s for audio (ancillary share taken out), both channels.
void analysisConfigure(PsyConfig& config, int sampleRate, float bandwidth, int32_t audioRate, int32_t rateLimitMode);
void analysisReset(const PsyConfig& config, PsyChannelState& state);
// Fills everything of `out` but the spectrum and block type, which the filter bank set (lines
// above the bandwidth are cleared). `time` holds kPsyLookback samples before the granule the
// filter bank took and that granule's 576 samples and the 144 after it.
void analyseChannel(const PsyConfig& config, PsyChannelState& state, const float* time, ChannelAnalysis& out);
// Middle/side decision of a joint-stereo granule: with `decide` the frame's decision is taken
// from this granule's entropies, otherwise the frame's is applied.
void analyseMidSide(const PsyConfig& config, GranuleRecord& record, bool decide, int32_t& frameDecision);
// Energy, form factor and largest line of the bands of one window of lines (row `row` of
// `rows`: band * rows + row).
void bandStatistics(const float* lines, const int16_t* edges, int bands, int rows, int row, ChannelAnalysis& a);
// Perceptual entropy of one band from its energy, threshold and form factor (width in lines).
float bandPe(float energy, float threshold, float formFactor, int width);

}  // namespace VELMORA_MP3_BUILD
}  // namespace mp3

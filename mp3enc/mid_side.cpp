// The frame's middle/side decision for joint stereo. The header carries one middle/side flag
// per frame, so the decision is taken on the frame's first granule and applied to both; M and S
// (scaled by 1/sqrt 2, as a decoder rebuilds L and R) then take the places of L and R in the
// granule's record, with the lower of the two channels' thresholds: noise in M or S reaches both
// L and R. This frame decision is separate from the model's band-wise tool, which this rate does
// not run.
#include <algorithm>
#include <cmath>

#include "analysis_record.h"
#include "filterbank.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// Middle and side are chosen while their entropy stays within this share of left and right's:
// the estimate charges a faint side channel for lines it codes nearly for free (zero pairs and
// quadruples). Measured on the clip set and on recordings outside it: a tenth in favour of middle
// and side lowered the total NMR of band music by 0.1 to 0.5 dB and cost nothing elsewhere.
// A frame that opens on short blocks holds an attack, whose side is rarely faint; there middle
// and side have to need less entropy outright (piano attacks: pre-echo -5.56 -> -5.76 dB; the
// total NMR of every clip set within 0.05 dB).
constexpr float kMiddleSideFavour = 1.1f, kShortMiddleSideFavour = 1.0f;

// The earlier of two onset parts, -1 standing for none.
int32_t earliestPart(int32_t a, int32_t b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

// Middle/side pays when it lowers the entropy the pair needs: left and right against their own
// thresholds, middle and side against the lower of the two (noise in M or S lands in both L and R).
void analyseMidSide(const PsyConfig& cfg, GranuleRecord& slot, bool decide, int32_t& frameDecision) {
    slot.midSide = 0;
    if (!decide && !frameDecision) return;
    ChannelAnalysis& l = slot.channel[0];
    ChannelAnalysis& r = slot.channel[1];
    const bool isShort = l.blockType == kBlockShort;
    const int rows = isShort ? 3 : 1;
    const int16_t* edges = isShort ? sfbShort(cfg.sampleRateIndex) : sfbLong(cfg.sampleRateIndex);
    ChannelAnalysis ms[2] = {};  // bands past the block type's count stay 0, as the model leaves them
    constexpr float kRoot = 0.70710678f;
    for (int k = 0; k < 576; ++k) {
        ms[0].spectrum[k] = (l.spectrum[k] + r.spectrum[k]) * kRoot;
        ms[1].spectrum[k] = (l.spectrum[k] - r.spectrum[k]) * kRoot;
    }
    for (ChannelAnalysis& c : ms) {
        c.blockType = l.blockType;
        c.bandCount = l.bandCount;
        c.codedBands = l.codedBands;
        c.onsetContrast = std::max(l.onsetContrast, r.onsetContrast);
        c.onsetPart = earliestPart(l.onsetPart, r.onsetPart);
        c.nextOnsetPart = earliestPart(l.nextOnsetPart, r.nextOnsetPart);
        for (int w = 0; w < rows; ++w)
            bandStatistics(c.spectrum + (isShort ? 192 * w : 0), edges, isShort ? kShortBands : kLongBands, rows, w, c);
        c.peTotal = 0.0f;
        for (int i = 0; i < kMaxBands; ++i) {
            c.threshold[i] = std::min(l.threshold[i], r.threshold[i]);
            c.quiet[i] = std::min(l.quiet[i], r.quiet[i]);
            c.ratioEnergy[i] = std::min(l.energy[i], r.energy[i]);
            c.pe[i] = 0.0f;
        }
        for (int b = 0; b < c.codedBands; ++b)
            for (int w = 0; w < rows; ++w) {
                const int i = b * rows + w;
                c.pe[i] = bandPe(c.energy[i], c.threshold[i], c.formFactor[i], edges[b + 1] - edges[b]);
                c.peTotal += c.pe[i];
            }
    }
    const float favour = isShort ? kShortMiddleSideFavour : kMiddleSideFavour;
    if (decide) frameDecision = ms[0].peTotal + ms[1].peTotal < favour * (l.peTotal + r.peTotal);
    if (frameDecision) {
        l = ms[0];
        r = ms[1];
    }
    slot.midSide = frameDecision;
}

}  // namespace mp3::VELMORA_MP3_BUILD

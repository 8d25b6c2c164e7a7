#include "coding_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bit_count.h"
#include "filterbank.h"
#include "noise_allocation.h"
#include "quantizer.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// Bits to perceptual entropy.
constexpr float kPePerBit = 1.18f;
constexpr int32_t kMaxChannelBits = 4092;
// A granule whose window holds an onset may spend these shares of what its caps leave beyond its
// usual spending: all of it when the onset lies in the first half of the window, half when the
// next granule's windows hold it too (see codeGranule). A long window's second half is the next
// one's first; a short granule's three windows span parts 2-9, and the next granule's first
// short window (or its stop window's slope) begins at part 8.
constexpr float kEarlyOnsetShare = 1.0f, kLateOnsetShare = 0.5f;
constexpr int kFirstLatePart = 6, kFirstLateShortPart = 8;

struct ReservoirParameters {
    float clipSaveLow, clipSaveHigh, minBitSave, maxBitSave;
    float clipSpendLow, clipSpendHigh, minBitSpend, maxBitSpend;
};
constexpr ReservoirParameters kLongParameters = {0.2f, 0.9f, -0.05f, 0.3f, 0.2f, 0.9f, -0.03f, 0.5f};
constexpr ReservoirParameters kShortParameters = {0.2f, 0.9f, -0.05f, 0.2f, 0.2f, 0.8f, -0.03f, 1.0f};

// Minimum signal-to-mask ratios (as threshold / energy) per long and short band.
constexpr float kMinSnrLong[22] = {0.004f, 0.004f, 0.006f, 0.011f, 0.02f, 0.032f, 0.05f, 0.1f, 0.2f, 0.32f, 0.44f,
                                   0.63f,  0.63f,  0.63f,  0.63f,  0.63f, 0.63f,  0.63f, 0.63f, 0.63f, 0.63f, 0.63f};
// Short bands from 7 up (above 4.6 kHz at 44.1 kHz) keep at least 6 dB: at 2 dB an attack's
// short windows had their upper bands coded near the signal's own level, which the frames around
// the onset do not mask (piano attacks' largest band NMR at 9-12 kHz: mean 2.15 -> 1.62 dB).
constexpr float kMinSnrShort[13] = {0.004f, 0.004f, 0.004f, 0.006f, 0.016f, 0.05f, 0.25f,
                                    0.25f,  0.25f,  0.25f,  0.25f,  0.25f, 0.25f};

float clip(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

int bandWidth(const ChannelAnalysis& a, int i, int sampleRateIndex) {
    if (a.blockType == kBlockShort) {
        const int b = i / 3;
        return sfbShort(sampleRateIndex)[b + 1] - sfbShort(sampleRateIndex)[b];
    }
    return sfbLong(sampleRateIndex)[i + 1] - sfbLong(sampleRateIndex)[i];
}

int codedIndexCount(const ChannelAnalysis& a) { return a.blockType == kBlockShort ? a.codedBands * 3 : a.codedBands; }

struct PeSums {
    float pe = 0, constPart = 0, activeLines = 0;
};

// PE of the element with the given thresholds, and its constant part and active lines over the
// bands still above their thresholds.
PeSums peOf(const GranuleRecord& r, int channels, float thr[2][kMaxBands], int sampleRateIndex) {
    PeSums s;
    for (int ch = 0; ch < channels; ++ch) {
        const ChannelAnalysis& a = r.channel[ch];
        for (int i = 0; i < codedIndexCount(a); ++i) {
            const float e = a.energy[i];
            if (!(e > thr[ch][i]) || thr[ch][i] <= 0.0f) continue;
            const int w = bandWidth(a, i, sampleRateIndex);
            const float lines = a.formFactor[i] / std::sqrt(std::sqrt(e / float(w)));
            const float ratio = std::log2(e / thr[ch][i]);
            if (ratio >= 3.0f) {
                s.pe += lines * ratio;
                s.constPart += lines * std::log2(e);
                s.activeLines += lines;
            } else {
                s.pe += lines * (1.3219281f + 0.5593573f * ratio);
                s.constPart += lines * (1.3219281f + 0.5593573f * std::log2(e));
                s.activeLines += 0.5593573f * lines;
            }
        }
    }
    return s;
}

// Adds `reduction` to the fourth root of every active threshold (a negative one lowers them, but
// never below the model's own threshold `floor`); no threshold rises above its band's cap, the
// minimum ratio to the energy.
void shiftThresholds(const GranuleRecord& r, int channels, float thr[2][kMaxBands], const float cap[2][kMaxBands],
                     const float floor[2][kMaxBands], float reduction) {
    for (int ch = 0; ch < channels; ++ch) {
        const ChannelAnalysis& a = r.channel[ch];
        for (int i = 0; i < codedIndexCount(a); ++i) {
            if (!(a.energy[i] > thr[ch][i])) continue;
            const float root = std::max(std::sqrt(std::sqrt(thr[ch][i])) + reduction, 0.0f);
            const float hi = std::max(cap[ch][i], std::min(floor[ch][i], thr[ch][i]));
            thr[ch][i] = std::clamp(root * root * root * root, std::min(floor[ch][i], hi), hi);
        }
    }
}

float fourthRootStep(const PeSums& p, float target) {
    const float n4 = 4.0f * p.activeLines;
    return std::exp2((p.constPart - target) / n4) - std::exp2((p.constPart - p.pe) / n4);
}

}  // namespace

void adjustThresholds(const ChannelElementState& s, const GranuleRecord& r, int channels, float thr[2][kMaxBands],
                      float target, int sampleRateIndex) {
    // Step 1: the minimum signal-to-mask ratios cap every threshold below its band's energy. They
    // apply to every granule: a band the model would leave empty (its threshold above its energy)
    // is still coded at the minimum ratio; left uncoded, the lines a tone leaks into its
    // neighbours went missing audibly (the team's meter put the noise of a pure tone's encode
    // 3 dB above the mask below the tone).
    float cap[2][kMaxBands], floor[2][kMaxBands];
    for (int ch = 0; ch < channels; ++ch) {
        const ChannelAnalysis& a = r.channel[ch];
        const bool isShort = a.blockType == kBlockShort;
        for (int i = 0; i < kMaxBands; ++i) {
            // Never below the threshold in quiet: what cannot be heard needs no bits.
            cap[ch][i] = std::max(a.ratioEnergy[i] * (isShort ? s.minSnrShort[i] : s.minSnrLong[i < 22 ? i : 21]), a.quiet[i]);
            if (i < codedIndexCount(a) && a.energy[i] > 0.0f) thr[ch][i] = std::min(thr[ch][i], cap[ch][i]);
            floor[ch][i] = thr[ch][i];
        }
    }
    PeSums p = peOf(r, channels, thr, sampleRateIndex);
    if (!(target < p.pe) || p.activeLines <= 0.0f) return;
    // Steps 2 and 3: two estimates of the common fourth-root reduction, the second over the bands
    // still active with the target less what the emptied ones still carry.
    for (int pass = 0; pass < 2 && p.activeLines > 0.0f && p.pe > target; ++pass) {
        shiftThresholds(r, channels, thr, cap, floor, std::max(fourthRootStep(p, target), 0.0f));
        p = peOf(r, channels, thr, sampleRateIndex);
    }
    // Step 4: close enough: spread what is left over the active bands; otherwise the minimum
    // ratios give way (doubling towards the energy) and bands from the hole limits upward may
    // reach their energy, until the entropy is within 5 % of the target.
    if (p.pe < 1.15f * target) {
        if (p.activeLines > 0.0f) shiftThresholds(r, channels, thr, cap, floor, fourthRootStep(p, target));
        return;
    }
    for (int round = 0; round < 8 && p.pe > 1.05f * target; ++round) {
        for (int ch = 0; ch < channels; ++ch) {
            const ChannelAnalysis& a = r.channel[ch];
            const int limit = a.blockType == kBlockShort ? s.shortHoleLimit : s.longHoleLimit;
            for (int i = 0; i < codedIndexCount(a); ++i) {
                const float hole = i >= limit ? a.energy[i] : 0.99f * a.energy[i];
                cap[ch][i] = std::min(cap[ch][i] * 2.0f, hole);
            }
        }
        if (p.activeLines > 0.0f) shiftThresholds(r, channels, thr, cap, floor, std::max(fourthRootStep(p, target), 0.0f));
        p = peOf(r, channels, thr, sampleRateIndex);
    }
}

namespace {

void silence(GranuleChannelCoding& g) {
    std::memset(g.quant, 0, sizeof g.quant);
    for (int i = 0; i < 39; ++i) g.scalefac[i] = kNoScalefactor;
    g.scalefacScale = 0;
    g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
}

}  // namespace

void channelElementOpen(ChannelElementState& s, float averagePe, int32_t bitRatePerChannel, float bitsPerLine) {
    std::memset(&s, 0, sizeof s);
    s.peMin = 0.8f * averagePe;
    s.peMax = 1.2f * averagePe;
    s.correctionFactor = 1.0f;
    s.longSinceShort = kAverageAfterShort;
    const float floorRatio = float(std::pow(10.0, -double(bitRatePerChannel) / 32000.0));
    const float cap = bitRatePerChannel >= 48000 ? 0.5f : 0.63f;
    for (int b = 0; b < 22; ++b) s.minSnrLong[b] = std::min(std::max(kMinSnrLong[b], floorRatio), cap);
    const float shortFloor = float(std::pow(10.0, -1.2 * double(bitRatePerChannel) / 32000.0));
    for (int b = 0; b < 13; ++b)
        for (int w = 0; w < 3; ++w) s.minSnrShort[b * 3 + w] = std::max(kMinSnrShort[b], shortFloor);
    if (bitsPerLine > 1.5f) {
        s.holeAvoidance = 0, s.longHoleLimit = 22, s.shortHoleLimit = 39;
    } else if (bitsPerLine > 1.0f) {
        s.holeAvoidance = 0, s.longHoleLimit = 8, s.shortHoleLimit = 9;
    } else if (bitsPerLine > 0.5f) {
        s.holeAvoidance = 1, s.longHoleLimit = 8, s.shortHoleLimit = 9;
    } else {
        s.holeAvoidance = 1, s.longHoleLimit = 0, s.shortHoleLimit = 0;
    }
}

float reservoirFactor(ChannelElementState& s, float pe, const GranuleBudget& budget, bool shortBlocks) {
    const ReservoirParameters& p = shortBlocks ? kShortParameters : kLongParameters;
    const float average = float(std::max(budget.averageBits, 1));
    if (budget.reservoirSize < 1) return 1.0f;
    const float fill = clip(float(budget.reservoirLevel) / float(budget.reservoirSize), 0.0f, 1.0f);
    const float scale = budget.reservoirSize > budget.averageBits ? 1.0f : float(budget.reservoirSize) / average;
    const float bitSave = (p.maxBitSave - (clip(fill, p.clipSaveLow, p.clipSaveHigh) - p.clipSaveLow) *
                                              (p.maxBitSave - p.minBitSave) / (p.clipSaveHigh - p.clipSaveLow)) * scale;
    const float bitSpend = p.minBitSpend + (clip(fill, p.clipSpendLow, p.clipSpendHigh) - p.clipSpendLow) *
                                               (p.maxBitSpend - p.minBitSpend) / (p.clipSpendHigh - p.clipSpendLow);
    const float range = std::max(s.peMax - s.peMin, 1.0f);
    const float peClipped = clip(pe, s.peMin, s.peMax);
    float factor = 1.0f - bitSave + (peClipped - s.peMin) * (bitSave + scale * bitSpend) / range;

    // The expected PE range follows the granule.
    if (pe > s.peMax) {
        s.peMin += 0.3f * (pe - s.peMax);
        s.peMax = pe;
    } else if (pe >= s.peMin) {
        s.peMin += 0.3f * (pe - s.peMin);
        s.peMax -= 0.07f * (s.peMax - pe);
    } else {
        const float below = s.peMin - pe;
        s.peMin -= 0.14f * below;
        s.peMax -= 0.07f * below;
    }
    if (s.peMax - s.peMin < 0.25f * pe) {
        const float lowGap = std::max(pe - s.peMin, 0.0f), highGap = std::max(s.peMax - pe, 0.0f);
        const float total = lowGap + highGap;
        const float lowShare = total > 0.0f ? lowGap / total : 0.5f;
        s.peMin = std::max(pe - 0.25f * pe * lowShare, 0.0f);
        s.peMax = s.peMin + 0.25f * pe;
    }
    const float largest = (average + float(budget.reservoirLevel)) / average;
    factor = std::min(factor, 0.9f + 0.95f * float(budget.reservoirLevel) / average);
    return std::max(std::min(factor, largest), 0.0f);
}

GranuleCodingResult codeGranule(ChannelElementState& s, GranuleRecord& r, int channels, const GranuleBudget& budget,
                                int sampleRateIndex, int huffmanSearch, GranuleChannelCoding* coding) {
    GranuleCodingResult result{};
    bool shortBlocks = false;
    float pe = 0.0f, peChannel[2] = {0, 0};
    for (int ch = 0; ch < channels; ++ch) {
        shortBlocks |= r.channel[ch].blockType == kBlockShort;
        peChannel[ch] = r.channel[ch].peTotal;
        pe += peChannel[ch];
    }
    const float factor = reservoirFactor(s, pe, budget, shortBlocks);
    result.factor = factor;
    const bool afterShort = !shortBlocks && s.longSinceShort < kAverageAfterShort;
    s.longSinceShort = shortBlocks ? 0 : std::min(s.longSinceShort + 1, kAverageAfterShort);

    // Target PE, corrected by how well the PE of recent granules predicted their bits.
    const float bits = float(std::max(budget.averageBits, 0));
    const float peAvail = factor * bits * kPePerBit;
    const float current = std::min(peAvail, pe);
    const float predicted = kPePerBit * float(s.bitsLast);
    if (s.bitsLast > 0 && current > 0.7f * s.peLast && current < 1.5f * s.peLast && s.peLast > 0.8f * predicted &&
        s.peLast < 1.2f * predicted) {
        const float ratio = s.peLast / predicted;
        float previous = s.correctionFactor;
        if (ratio > 1.0f) previous = std::max(previous, 1.0f);
        if (ratio < 1.0f) previous = std::min(previous, 1.0f);
        s.correctionFactor = clip(0.8f * previous + 0.2f * ratio, 0.85f, 1.15f);
    } else {
        s.correctionFactor = 1.0f;
    }
    const float target = s.correctionFactor * peAvail;
    s.peLast = peAvail;

    float thr[2][kMaxBands];
    for (int ch = 0; ch < channels; ++ch) std::memcpy(thr[ch], r.channel[ch].threshold, sizeof thr[ch]);
    adjustThresholds(s, r, channels, thr, target, sampleRateIndex);

    // Split the bits between the channels; every channel keeps a floor share.
    const float available = bits + float(budget.reservoirLevel);
    const float floorShare = clip(60.0f / std::max(factor * bits, 1.0f), 0.1f, 0.5f);
    int32_t cap[2] = {0, 0};
    const int32_t ancillaryCut = budget.ancillaryBits >> channels;  // half for one channel, a quarter for two
    for (int ch = 0; ch < channels; ++ch) {
        const float share = pe > 0.0f ? (1.0f - float(channels) * floorShare) * peChannel[ch] / pe + floorShare
                                      : 1.0f / float(channels);
        cap[ch] = std::min<int32_t>(4093 - ancillaryCut, int32_t(std::lround(std::min(share, 1.0f) * available)));
        cap[ch] = std::max(cap[ch], 0);
    }
    // Rounding each cap to nearest may give away one bit more than the frame holds.
    const int32_t availableBits = int32_t(available);
    if (cap[0] + cap[1] > availableBits) {
        const int larger = cap[1] > cap[0] ? 1 : 0;
        cap[larger] = std::max(cap[larger] - (cap[0] + cap[1] - availableBits), 0);
    }
    const int32_t capSum = cap[0] + cap[1];
    result.caps[0] = cap[0];
    result.caps[1] = cap[1];

    // The bits the granule spends: at least what its thresholds ask for, as far as the caps allow
    // (an attack the reservoir was saved for gets it), and beyond that its reservoir factor's
    // share of the average, so that spare bits lower the noise instead of being stuffed.
    // A window with an onset after a quiet part spreads its noise into that part, where nothing
    // masks it; with long blocks (an onset too soft for block switching) or a short window that
    // holds both, only finer coding of the whole window lowers it. An onset early in the window
    // leaves its loud part most of the window, whose noise then leaks back over the quiet start:
    // that granule may take all its caps allow. An onset late in the window is the first of two
    // granules to hold it, with less of the loud part in it; it takes half of what its caps leave
    // beyond its usual share, so that the next one is not starved (all of it starved the next:
    // pre-echo at the start of a six-channel stream 5.0 -> 9.1 dB; half, then all: 3.3 dB).
    // A short granule's onset before part 8 lies before the next granule's windows, which then
    // never hold it: this granule's windows alone do, and it counts as early.
    int32_t onsetPart = -1;  // the earliest onset of the channels
    bool nextEarly = false;  // the next granule holds an onset early in some channel
    for (int ch = 0; ch < channels; ++ch) {
        const int32_t part = r.channel[ch].onsetPart;
        if (part >= 0 && (onsetPart < 0 || part < onsetPart)) onsetPart = part;
        nextEarly |= r.channel[ch].nextOnsetPart >= 0;
    }
    const int firstLate = shortBlocks ? kFirstLateShortPart : kFirstLatePart;
    const float onsetShare = onsetPart < 0 ? 0.0f : onsetPart < firstLate ? kEarlyOnsetShare : kLateOnsetShare;
    // The long granules right after a short sequence carry the attack's loud continuation, and
    // the short granules have just drained the reservoir, where the factor saves up to 30 % of
    // the average to refill it. Saved there, the bits were missing where the attack's own noise
    // is heard (the largest band NMR of the frames that hold an attack, six-channel starts: 4.6
    // and 5.2 dB against LAME's 2.4; 1.6 and 1.7 spending the average). These granules spend at
    // least the average; the reservoir refills from the next one on, and the factor still sets
    // their entropy target and caps.
    const float spendFactor = afterShort ? std::max(factor, 1.0f) : factor;
    const int32_t usual = std::min(capSum, int32_t(spendFactor * bits));
    int32_t spend = usual + int32_t(onsetShare * float(capSum - usual));
    // The next window's first half is this window's second, so an onset the next granule will
    // hold early (and take all its caps allow for) is known now. This granule, unless it holds an
    // onset early itself, then spends no more than the next will be left: what both granules can
    // draw on split evenly (the next gets what this one leaves of its caps plus its own average).
    // Before, the first of two short granules spent its full short-block reservoir factor and the
    // attack granule after it was left a third of that (piano notes after room tone).
    // When this granule holds the onset late itself and its usual share lies below that even
    // split, it takes half of the gap: both granules' windows hold the onset. That happens where
    // the reservoir is full but the granule's entropy sits low in the expected range, the first
    // short granule of a stream that opens on sound: at its usual share the quiet windows before
    // the onset kept noise over the lead-in (one six-channel start: pre-echo -17.0 dB against
    // LAME's -17.9, -21.5 with half the gap).
    // The even split bounds what this granule spends, also where its thresholds ask for more: in
    // the first of two short granules the last window holds the onset in its last quarter and is
    // held to the quiet start before it, and its thresholds took all the caps allowed (piano
    // notes after room tone: 4520 bits of 4916, the attack granule left 2550 and its 9-12 kHz
    // coded near the signal's own level; held to the split, 3455 and 3794).
    int32_t most = capSum;
    if (nextEarly && (onsetPart < 0 || onsetPart >= firstLate)) {
        const int32_t even = (capSum + int32_t(bits)) / 2;
        spend = std::min(usual, even);
        if (onsetPart >= 0) spend += std::max(even - usual, 0) / 2;
        most = spend;
    }
    float xr34[2][576];
    NoiseAllocationChannel alloc[2];
    for (int ch = 0; ch < channels; ++ch) {
        GranuleChannelCoding& g = coding[ch];
        const ChannelAnalysis& a = r.channel[ch];
        powerLaw(a.spectrum, xr34[ch]);
        const bool isShort = a.blockType == kBlockShort;
        const int16_t* edges = isShort ? sfbShort(sampleRateIndex) : sfbLong(sampleRateIndex);
        g.codedLines = isShort ? 3 * edges[a.codedBands] : edges[a.codedBands];
        alloc[ch] = {&a, &g, thr[ch], xr34[ch], cap[ch], 0, false};
    }
    const NoiseAllocationResult allocation = allocateNoise(alloc, channels, spend, most, sampleRateIndex, huffmanSearch);
    bool silent[2] = {false, false};
    for (int ch = 0; ch < channels; ++ch) {
        silent[ch] = alloc[ch].silent;
        if (silent[ch]) silence(coding[ch]);
    }

    // The allocation's result is the loop's first pass; the loop only ever has to act when a
    // channel cannot fit its cap even at the coarsest gain.
    int32_t used[2] = {0, 0};
    bool overflow[2] = {false, false};
    bool dirty[2] = {false, false};
    for (int ch = 0; ch < channels; ++ch) {
        used[ch] = alloc[ch].bits;
        overflow[ch] = used[ch] > kMaxChannelBits;
        dirty[ch] = silent[ch];  // a silent channel's record is counted once below
    }
    const int32_t firstPass = allocation.firstBits;
    for (int pass = 1;; ++pass) {
        for (int ch = 0; ch < channels; ++ch) {
            if (!dirty[ch]) continue;
            GranuleChannelCoding& g = coding[ch];
            if (silent[ch]) {
                std::memset(g.quant, 0, sizeof g.quant);
                overflow[ch] = false;
            } else {
                overflow[ch] = quantise(r.channel[ch].spectrum, xr34[ch], sampleRateIndex, g) > kMaxQuantised;
            }
            used[ch] = overflow[ch] ? kMaxChannelBits + 1 : countGranuleBits(g, sampleRateIndex, huffmanSearch);
            if (used[ch] < 0) {  // cannot happen with limited scalefactors; treat as too large
                overflow[ch] = true;
                used[ch] = kMaxChannelBits + 1;
            }
            dirty[ch] = false;
        }
        const int32_t total = used[0] + (channels > 1 ? used[1] : 0);
        bool fits = total <= capSum;
        for (int ch = 0; ch < channels; ++ch) fits = fits && !overflow[ch] && used[ch] <= kMaxChannelBits;
        if (fits) {
            result.passes = pass - 1 + allocation.passes;
            break;
        }
        for (int ch = 0; ch < channels; ++ch) {
            const bool raise = pass >= 4 || used[ch] >= cap[ch] || overflow[ch] || used[ch] > kMaxChannelBits;
            if (!raise || (silent[ch] && !overflow[ch])) continue;
            GranuleChannelCoding& g = coding[ch];
            if (g.globalGain >= kSilenceGain) {
                // Nothing fits even at the coarsest step: code the channel as silence.
                silent[ch] = true;
                silence(g);
                std::memset(r.channel[ch].spectrum, 0, sizeof r.channel[ch].spectrum);
            } else {
                ++g.globalGain;
            }
            dirty[ch] = true;
        }
    }
    for (int ch = 0; ch < channels; ++ch) {
        GranuleChannelCoding& g = coding[ch];
        // Bands that carry no scalefactor are written as 0.
        for (int i = 0; i < 39; ++i)
            if (g.scalefac[i] == kNoScalefactor) g.scalefac[i] = 0;
        g.globalGain = std::clamp(g.globalGain, kLowestGain, kSilenceGain);
        result.bits[ch] = used[ch];
    }
    s.bitsLast = firstPass + budget.ancillaryBits;
    return result;
}

}  // namespace mp3::VELMORA_MP3_BUILD

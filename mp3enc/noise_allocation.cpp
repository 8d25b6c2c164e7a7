#include "noise_allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bit_count.h"
#include "huffman_tables.h"
#include "filterbank.h"
#include "quantizer.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

constexpr int32_t kTooMany = 1 << 20;   // bits of a pass that overflowed
constexpr int32_t kMaxChannelBits = 4092;
// Bits a quarter step of gain moves per non-zero line (measured on music; the magnitudes alone
// change by 2^(3/16), 0.19 bits, and lines join and leave the zeros). Only the level search's
// first guess uses it.
constexpr float kBitsPerStepAndLine = 0.28f;

// |q|^(4/3) for every magnitude the codebooks can carry.
struct PowerTable {
    float value[kLargestCodedValue + 1];
    PowerTable() {
        for (int i = 0; i <= kLargestCodedValue; ++i) value[i] = float(std::pow(double(i), 4.0 / 3.0));
    }
};
const PowerTable kPow43;

struct ChannelWork {
    int32_t desired[kMaxBands];   // the step each band asks for, kNoEstimate where none
    int32_t base;                 // global gain of the scalefactors chosen for `desired`
    int32_t offset;               // gain above base of the last pass
    int32_t bits;                 // bits of the last pass (kTooMany on overflow)
    int32_t nonZero;              // non-zero lines of the last pass
};

int32_t countNonZero(const GranuleChannelCoding& g) {
    int32_t n = 0;
    for (int k = 0; k < 576; ++k) n += g.quant[k] != 0;
    return n;
}

class Search {
public:
    Search(NoiseAllocationChannel* ch, ChannelWork* w, int channels, int sampleRateIndex, int huffmanSearch)
        : ch_(ch), w_(w), channels_(channels), sri_(sampleRateIndex), huffmanSearch_(huffmanSearch) {}

    // Quantises and counts channel c at `offset` above its base gain.
    void evaluate(int c, int32_t offset) {
        ChannelWork& w = w_[c];
        GranuleChannelCoding& g = *ch_[c].coding;
        if (w.offset == offset) return;  // the record holds that pass already
        if (ch_[c].silent) {
            w.offset = offset;
            w.bits = 0;
            w.nonZero = 0;
            return;
        }
        g.globalGain = std::clamp(w.base + offset, kLowestGain, kSilenceGain);
        w.offset = offset;
        ++passes_;
        if (quantise(ch_[c].analysis->spectrum, ch_[c].xr34, sri_, g) > kMaxQuantised) {
            w.bits = kTooMany;
            w.nonZero = 0;
            return;
        }
        const int32_t bits = countGranuleBits(g, sri_, huffmanSearch_);
        w.bits = bits < 0 ? kTooMany : bits;
        w.nonZero = countNonZero(g);
    }

    bool fits(int c) const { return w_[c].bits <= std::min(ch_[c].cap, kMaxChannelBits); }

    // Total bits at a common offset, with every channel's fit.
    bool evaluateAll(int32_t offset, int32_t budget) {
        int32_t total = 0;
        bool ok = true;
        for (int c = 0; c < channels_; ++c) {
            evaluate(c, offset);
            total += w_[c].bits;
            ok = ok && fits(c);
        }
        last_ = total;
        return ok && total <= budget;
    }

    int32_t lastTotal() const { return last_; }
    int32_t nonZero() const {
        int32_t n = 0;
        for (int c = 0; c < channels_; ++c) n += w_[c].nonZero;
        return n;
    }

    // The smallest common offset whose bits fit, starting the search at `start`. The bits fall
    // as the offset rises: each pass predicts the offset that spends the budget from the bits it
    // missed by and the lines it coded, within the bracket of the passes so far, until an offset
    // that fits lies next to one that does not.
    void level(int32_t start, int32_t budget) {
        int32_t lowest = -1000, highest = 1000;
        for (int c = 0; c < channels_; ++c) {
            if (ch_[c].silent) continue;
            lowest = std::max(lowest, kLowestGain - w_[c].base);
            highest = std::min(highest, kSilenceGain - w_[c].base);
        }
        if (lowest > highest) return;  // every channel is silent
        int32_t good = highest + 1, bad = lowest - 1;  // the bracket: fits at good, not at bad
        int32_t offset = std::clamp(start, lowest, highest);
        int32_t previousOffset = 0, previousTotal = -1;
        for (;;) {
            const bool ok = evaluateAll(offset, budget);
            if (ok) {
                good = offset;
            } else {
                bad = offset;
            }
            if (good - bad <= 1) break;
            // Bits per step: from the last two passes when both counted, else from the lines.
            float perStep = std::max(kBitsPerStepAndLine * float(nonZero()), 4.0f);
            if (previousTotal >= 0 && previousTotal < kTooMany && lastTotal() < kTooMany && previousOffset != offset)
                perStep = std::max(float(previousTotal - lastTotal()) / float(offset - previousOffset), 4.0f);
            previousOffset = offset;
            previousTotal = lastTotal();
            const float miss = float(lastTotal() - budget) / perStep;
            int32_t next = offset + (ok ? std::min(int32_t(std::floor(miss)), -1) : std::max(int32_t(std::ceil(miss)), 1));
            if (!ok && lastTotal() >= kTooMany) next = offset + std::max(2 * (offset - bad), 4);  // overflow: no bits to go by
            next = std::clamp(next, bad + 1, good - 1);
            if (next > highest) break;   // nothing fits even at the coarsest gain
            offset = std::clamp(next, lowest, highest);
        }
        finish(std::min(good, highest));
        if (good <= highest && good - 1 >= lowest) finerAlone(good - 1, budget);
    }

    int32_t passes() const { return passes_; }

private:
    // A short granule's bits move in large steps with the common offset (three windows of an
    // attack's lines at once), and the step below the budget left a few percent of it unspent
    // in the granules that hold an attack. Each short channel in turn is tried one step finer on
    // its own and kept there when the total still fits.
    void finerAlone(int32_t offset, int32_t budget) {
        for (int c = 0; c < channels_; ++c) {
            if (ch_[c].silent || ch_[c].analysis->blockType != kBlockShort) continue;
            saved_ = *ch_[c].coding;
            const ChannelWork savedWork = w_[c];
            evaluate(c, offset);
            int32_t total = 0;
            for (int d = 0; d < channels_; ++d) total += w_[d].bits;
            if (total <= budget && fits(c)) continue;
            *ch_[c].coding = saved_;
            w_[c] = savedWork;
        }
    }

    // Leaves every channel coded at `offset`.
    void finish(int32_t offset) {
        for (int c = 0; c < channels_; ++c)
            evaluate(c, offset);
    }

    NoiseAllocationChannel* ch_;
    ChannelWork* w_;
    int channels_, sri_, huffmanSearch_;
    int32_t passes_ = 0;
    int32_t last_ = 0;
    GranuleChannelCoding saved_;  // a channel's record while a finer step is tried
};

// The band's quantiser step in the coding record.
int32_t actualStep(const GranuleChannelCoding& g, int i, bool isShort) {
    const int32_t sf = g.scalefac[i] == kNoScalefactor ? 0 : g.scalefac[i];
    const int32_t step = g.globalGain - (2 << g.scalefacScale) * sf;
    return isShort ? step - 8 * g.subblockGain[i % 3] : step;
}

}  // namespace

void bandNoise(const ChannelAnalysis& a, const GranuleChannelCoding& g, int sampleRateIndex, float noise[kMaxBands]) {
    const bool isShort = a.blockType == kBlockShort;
    const int16_t* edges = isShort ? sfbShort(sampleRateIndex) : sfbLong(sampleRateIndex);
    const int rows = isShort ? 3 : 1;
    for (int i = 0; i < kMaxBands; ++i) noise[i] = 0.0f;
    for (int b = 0; b < a.codedBands; ++b)
        for (int w = 0; w < rows; ++w) {
            const int i = b * rows + w;
            const float scale = std::exp2(0.25f * float(actualStep(g, i, isShort)));
            const int offset = isShort ? 192 * w : 0;
            float n = 0.0f;
            for (int k = offset + edges[b]; k < offset + edges[b + 1]; ++k) {
                const int32_t q = std::min(std::abs(g.quant[k]), kLargestCodedValue);
                const float d = std::fabs(a.spectrum[k]) - kPow43.value[q] * scale;
                n += d * d;
            }
            noise[i] = n;
        }
}

NoiseAllocationResult allocateNoise(NoiseAllocationChannel* ch, int channels, int32_t spend, int32_t most,
                                    int sampleRateIndex, int huffmanSearch) {
    ChannelWork work[2];
    NoiseAllocationResult result{0, 0};
    for (int c = 0; c < channels; ++c) {
        const ChannelAnalysis& a = *ch[c].analysis;
        estimateSteps(a, ch[c].allowed, work[c].desired);
        ch[c].silent = !chooseScalefactors(work[c].desired, a.blockType, a.codedBands, *ch[c].coding);
        work[c].base = ch[c].coding->globalGain;
        work[c].offset = kTooMany;  // no pass yet
        work[c].bits = 0;
    }
    Search search(ch, work, channels, sampleRateIndex, huffmanSearch);
    search.evaluateAll(0, spend);
    result.firstBits = std::min(search.lastTotal(), channels * (kMaxChannelBits + 1));
    search.level(0, std::clamp(result.firstBits, spend, std::max(most, spend)));

    for (int c = 0; c < channels; ++c) ch[c].bits = work[c].bits;
    result.passes = search.passes();
    return result;
}

}  // namespace mp3::VELMORA_MP3_BUILD

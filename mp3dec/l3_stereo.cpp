/*
 * Turns one granule's pair of requantised channels into left and right, in place. Without
 * intensity, middle/side runs over the lines below the larger coded end. With intensity, each
 * scalefactor band (per window for short blocks) above the right channel's highest nonzero band
 * takes the left values scaled by an intensity ratio. Other bands, and bands whose position is
 * illegal, get middle/side when it is on. Positions come from the right channel's scalefactors.
 */
#include "l3_stereo.h"

#include "l3_requantize.h"

namespace velmora::l3 {
namespace {

constexpr float kInvSqrt2 = 0.70710678118654752f;

// With m = 1 and s = 1 this gives left sqrt 2 and right 0.
void midSide(float* l, float* r, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const float m = l[i];
        const float s = r[i];
        l[i] = (m + s) * kInvSqrt2;
        r[i] = (m - s) * kInvSqrt2;
    }
}

bool anyNonzero(const float* x, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
        if (x[i] != 0.0f) return true;
    return false;
}

// intensityScale is the low bit of the right channel's scalefac_compress and picks one of the
// lower-sampling-rate ratio tables.
struct IntensityRule {
    bool lsf;
    int32_t intensityScale;
    const DerivedTables* t;
    // Applies position `pos` to the lines; false when the position marks the band as not
    // intensity coded.
    bool apply(float* l, float* r, int32_t from, int32_t to, int32_t pos, int32_t illegal) const {
        float kl, kr;
        if (!lsf) {
            // MPEG-1 positions 0 to 6 are used; 7, the value longPos and shortPos report as
            // illegal, sends the band to middle/side.
            if (pos < 0 || pos >= 7) return false;
            kl = t->isRatioLeft[pos];
            kr = t->isRatioRight[pos];
        } else {
            if (pos == illegal || pos < 0 || pos > 31) return false;
            // Position 0 keeps both channels at the full level. An odd position scales the left,
            // and an even one scales the right. Position 3, for example, gives kl =
            // lsfIntensity[scale][2] and kr = 1.
            if (pos == 0) {
                kl = kr = 1.0f;
            } else if (pos & 1) {
                kl = t->lsfIntensity[intensityScale][(pos + 1) >> 1];
                kr = 1.0f;
            } else {
                kl = 1.0f;
                kr = t->lsfIntensity[intensityScale][pos >> 1];
            }
        }
        // The right lines come only from the left values, and whatever they held before is
        // replaced.
        for (int32_t i = from; i < to; ++i) {
            const float v = l[i];
            l[i] = v * kl;
            r[i] = v * kr;
        }
        return true;
    }
};

}  // namespace

void processJointStereo(float* left, float* right, int32_t codedEnd[2], const FrameHeader& header,
                        const GranuleChannel& rg, const Scalefactors& sf, const SfbTable& sfb) {
    // Mode 1 is joint stereo; other modes leave the channels and codedEnd untouched.
    if (header.mode != 1) return;
    const bool ms = (header.modeExtension & 2) != 0;
    const bool intensity = (header.modeExtension & 1) != 0;
    const int32_t end = codedEnd[0] > codedEnd[1] ? codedEnd[0] : codedEnd[1];
    if (!intensity) {
        if (ms) midSide(left, right, 0, end);
        // Middle/side spreads nonzero lines into both channels, so each now ends at the larger
        // bound.
        codedEnd[0] = codedEnd[1] = end;
        return;
    }
    const IntensityRule rule{header.lowSamplingRate(), rg.scalefacCompress & 1, &derivedTables()};
    const bool mpeg1 = !header.lowSamplingRate();
    // Intensity positions of the last band, which carries no scalefactor, are those of the band
    // below it.
    auto longPos = [&](int32_t b, int32_t* illegal) {
        const int32_t src = b < kLongBands - 1 ? b : kLongBands - 2;
        *illegal = mpeg1 ? 7 : sf.longIllegal[src];
        return int32_t(sf.longSf[src]);
    };
    auto shortPos = [&](int32_t b, int32_t w, int32_t* illegal) {
        const int32_t src = b < kShortBands - 1 ? b : kShortBands - 2;
        *illegal = mpeg1 ? 7 : sf.shortIllegal[src][w];
        return int32_t(sf.shortSf[src][w]);
    };
    // Long bands 0..count-1: those from the first band above the right channel's last nonzero
    // line on are intensity coded (unless `silentAbove` is false: then none is).
    auto longBands = [&](int32_t count, bool silentAbove) {
        int32_t firstIntensity = silentAbove ? 0 : count;
        // The scan runs down from the top and stops at the highest band with a nonzero right line.
        // If the right is nonzero up to band 9, bands 10 and up are intensity coded.
        for (int32_t b = count - 1; silentAbove && b >= 0; --b) {
            if (anyNonzero(right, sfb.longEdge[b], sfb.longEdge[b + 1])) {
                firstIntensity = b + 1;
                break;
            }
        }
        for (int32_t b = 0; b < count; ++b) {
            const int32_t from = sfb.longEdge[b], to = sfb.longEdge[b + 1];
            int32_t illegal;
            const int32_t pos = longPos(b, &illegal);
            if (b >= firstIntensity && rule.apply(left, right, from, to, pos, illegal)) continue;
            if (ms) midSide(left, right, from, to);
        }
    };
    // Intensity may fill right lines anywhere in the granule, so both bounds become 576.
    codedEnd[0] = codedEnd[1] = kGranuleLines;
    if (!(rg.windowSwitching && rg.blockType == 2)) {
        longBands(kLongBands, true);
        return;
    }
    // Short blocks: the boundary is found per window.
    const int32_t firstShort = rg.mixedBlock ? 3 : 0;
    bool shortPartSilent = true;
    for (int w = 0; w < 3; ++w) {
        // A window whose right lines are all zero from firstShort on is intensity coded from
        // firstShort.
        int32_t firstIntensity = firstShort;
        for (int32_t b = kShortBands - 1; b >= firstShort; --b) {
            const int32_t width = sfb.shortEdge[b + 1] - sfb.shortEdge[b];
            const int32_t from = sfb.shortEdge[b] * 3 + w * width;
            if (anyNonzero(right, from, from + width)) {
                firstIntensity = b + 1;
                // One nonzero short band in any window keeps the long bands of a mixed block out
                // of intensity.
                shortPartSilent = false;
                break;
            }
        }
        for (int32_t b = firstShort; b < kShortBands; ++b) {
            const int32_t width = sfb.shortEdge[b + 1] - sfb.shortEdge[b];
            const int32_t from = sfb.shortEdge[b] * 3 + w * width;
            int32_t illegal;
            const int32_t pos = shortPos(b, w, &illegal);
            if (b >= firstIntensity && rule.apply(left, right, from, from + width, pos, illegal)) continue;
            if (ms) midSide(left, right, from, from + width);
        }
    }
    if (rg.mixedBlock) {
        // The long bands of a mixed block are intensity coded only when the short part of the
        // right channel is silent.
        int32_t count = 0;
        while (count < kLongBands && sfb.longEdge[count] < kMixedSwitchLine) ++count;
        longBands(count, shortPartSilent);
    }
}

}  // namespace velmora::l3

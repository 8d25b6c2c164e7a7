/*
 * Reads the scalefactors of one granule and channel into a Scalefactors record. readScalefactors
 * first clears the earlier values or keeps them for scfsi reuse, marks every illegal position as
 * 0xFF, and then hands over to the MPEG-1 reader or the lower-sampling-rate reader. The MPEG-1
 * reader takes two field widths from scalefac_compress. The other reader derives up to four widths
 * and a table of band counts, then stores for each value the all-ones value of its field, which
 * the joint stereo code reads as the not-intensity-coded mark.
 */
#include "l3_scalefactors.h"

#include <string.h>

namespace velmora::l3 {
namespace {

void readMpeg1(BitReader& br, const SideInfo& si, int32_t granule, int32_t channel, const GranuleChannel& g,
               Scalefactors& sf) {
    // Only the low four bits index kSlen. slen1 serves the lower bands and slen2 the upper ones.
    const int slen1 = kSlen[0][g.scalefacCompress & 15];
    const int slen2 = kSlen[1][g.scalefacCompress & 15];
    if (g.windowSwitching && g.blockType == 2) {
        int sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb) sf.longSf[sfb] = uint8_t(br.read(slen1));
            // The eight long bands of a mixed block cover its low lines, so the short bands resume
            // at 3 and bands 0 to 2 are never read.
            sfb = 3;
        }
        for (; sfb < 6; ++sfb)
            for (int w = 0; w < 3; ++w) sf.shortSf[sfb][w] = uint8_t(br.read(slen1));
        // Short band 12 carries no scalefactor and keeps the zero that readScalefactors stored.
        for (; sfb < 12; ++sfb)
            for (int w = 0; w < 3; ++w) sf.shortSf[sfb][w] = uint8_t(br.read(slen2));
        return;
    }
    // scfsi groups of ISO/IEC 11172-3 2.4.2.7: bands 0-5, 6-10, 11-15, 16-20.
    static const int8_t kGroupEnd[4] = {6, 11, 16, 21};
    int sfb = 0;
    for (int group = 0; group < 4; ++group) {
        const int slen = group < 2 ? slen1 : slen2;
        // scfsi applies only in the second granule. A reused group reads no bits and keeps what
        // the first granule left in sf.
        const bool reuse = granule == 1 && si.scfsi[channel][group];
        for (; sfb < kGroupEnd[group]; ++sfb)
            if (!reuse) sf.longSf[sfb] = uint8_t(br.read(slen));
    }
}

void readLsf(BitReader& br, const FrameHeader& header, int32_t channel, GranuleChannel& g, Scalefactors& sf) {
    int slen[4] = {0, 0, 0, 0};
    int codingCase;
    // This is the right channel of a joint stereo frame with intensity on, whose scalefac_compress
    // is coded another way.
    const bool intensityRight = channel == 1 && header.mode == 1 && (header.modeExtension & 1);
    int32_t sfc = g.scalefacCompress;
    g.preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            // For sfc 100: 100 >> 4 is 6, so slen 1 and 1; 100 & 15 is 4, so slen2 is 1 and slen3
            // is 0.
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            codingCase = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            codingCase = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            g.preflag = 1;
            codingCase = 2;
        }
    } else {
        // The low bit is dropped here; the stereo code takes it as the intensity scale. For sfc
        // 100 this gives 50, split into 1, 2 and 2.
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36;
            slen[1] = (sfc % 36) / 6;
            slen[2] = (sfc % 36) % 6;
            codingCase = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4;
            slen[1] = (sfc & 15) >> 2;
            slen[2] = sfc & 3;
            codingCase = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            codingCase = 5;
        }
    }
    // kind is 0 for long, 1 for short and 2 for mixed blocks, and it selects the band counts of
    // each width group.
    const int kind = (g.windowSwitching && g.blockType == 2) ? (g.mixedBlock ? 2 : 1) : 0;
    const uint8_t* counts = kLsfSfbCounts[codingCase][kind];
    // Scalefactors in transmission order: long bands, then short bands window by window.
    uint8_t values[39];
    uint8_t illegal[39];
    int n = 0;
    for (int group = 0; group < 4; ++group) {
        const int bits = slen[group] > 5 ? 5 : slen[group];  // a corrupt 9-bit field cannot ask for more
        // The n < 39 bound keeps the arrays in range if the counts add up to more than 39.
        for (int i = 0; i < counts[group] && n < 39; ++i, ++n) {
            values[n] = uint8_t(br.read(bits));
            // The mark is the largest value of the field: 7 for 3 bits. A 0-bit field reads 0,
            // which also equals its mark of 0.
            illegal[n] = uint8_t((1 << bits) - 1);
        }
    }
    // Entries that no field reached get value 0 and mark 0.
    for (; n < 39; ++n) values[n] = 0, illegal[n] = 0;
    n = 0;
    if (kind == 0) {
        for (int sfb = 0; sfb < 21; ++sfb, ++n) sf.longSf[sfb] = values[n], sf.longIllegal[sfb] = illegal[n];
    } else {
        int sfb = 0;
        if (kind == 2) {
            for (; sfb < 6; ++sfb, ++n) sf.longSf[sfb] = values[n], sf.longIllegal[sfb] = illegal[n];
            // Six long values fill bands 0 to 5, then the short bands resume at band 3 with the
            // next value.
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (int w = 0; w < 3; ++w, ++n) sf.shortSf[sfb][w] = values[n], sf.shortIllegal[sfb][w] = illegal[n];
    }
}

}  // namespace

void readScalefactors(BitReader& br, const FrameHeader& header, const SideInfo& si, int32_t granule,
                      int32_t channel, GranuleChannel& g, Scalefactors& sf) {
    // Only granule 1 of an MPEG-1 frame without short blocks can reuse values. There everything is
    // kept except band 21, which is never read.
    const bool reuseAny = !header.lowSamplingRate() && granule == 1 && !(g.windowSwitching && g.blockType == 2);
    if (!reuseAny) {
        memset(sf.longSf, 0, sizeof sf.longSf);
        memset(sf.shortSf, 0, sizeof sf.shortSf);
    } else {
        sf.longSf[21] = 0;
    }
    // The marks are 0xFF until read, and no value read here reaches 0xFF.
    memset(sf.longIllegal, 0xFF, sizeof sf.longIllegal);
    memset(sf.shortIllegal, 0xFF, sizeof sf.shortIllegal);
    // An empty granule reads no bits, and its long scalefactors are all zero.
    if (g.empty) {
        memset(sf.longSf, 0, sizeof sf.longSf);
        return;
    }
    if (header.lowSamplingRate()) {
        readLsf(br, header, channel, g, sf);
    } else {
        readMpeg1(br, si, granule, channel, g, sf);
    }
}

}  // namespace velmora::l3

/*
 * Parses the side information with a BitReader limited to header.sideInfoBytes, in the field order
 * of MPEG-1 or of the lower sampling rates. It fills one GranuleChannel for each granule and
 * channel. Window switching replaces the third table select and the explicit region counts with
 * three subblock gains and implied counts. Impossible combinations mark the granule empty and
 * reset its block fields, while its part23Length is kept.
 */
#include "l3_side_info.h"

#include "bit_reader.h"

namespace velmora::l3 {

void readSideInfo(const uint8_t* bytes, const FrameHeader& header, SideInfo* out) {
    BitReader br(bytes, header.sideInfoBytes);
    SideInfo& si = *out;
    // The reset leaves fields that this path never reads at zero: scfsi and preflag at lower
    // sampling rates, tableSelect[2] and subblockGain without window switching.
    si = SideInfo{};
    const bool lsf = header.lowSamplingRate();
    const int32_t channels = header.channels;
    if (!lsf) {
        // MPEG-1 uses 9 bits, so main data may begin up to 511 bytes back; the lower rates use 8
        // bits.
        si.mainDataBegin = int32_t(br.read(9));
        br.read(channels == 1 ? 5 : 3);  // private bits
        for (int ch = 0; ch < channels; ++ch)
            for (int g = 0; g < 4; ++g) si.scfsi[ch][g] = int32_t(br.read(1));
    } else {
        si.mainDataBegin = int32_t(br.read(8));
        br.read(channels == 1 ? 1 : 2);
    }
    // header.granules sets how many granules are read, and si.gr has room for two.
    for (int gr = 0; gr < header.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleChannel& g = si.gr[gr][ch];
            g.part23Length = int32_t(br.read(12));
            g.bigValues = int32_t(br.read(9));
            g.globalGain = int32_t(br.read(8));
            g.scalefacCompress = int32_t(br.read(lsf ? 9 : 4));
            g.windowSwitching = int32_t(br.read(1));
            if (g.windowSwitching) {
                g.blockType = int32_t(br.read(2));
                g.mixedBlock = int32_t(br.read(1));
                g.tableSelect[0] = int32_t(br.read(5));
                g.tableSelect[1] = int32_t(br.read(5));
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = int32_t(br.read(3));
                // Implicit region counts (ISO/IEC 11172-3 2.4.2.7): region 1 reaches the end.
                g.region0Count = (g.blockType == 2 && !g.mixedBlock) ? 8 : 7;
                // This gives 12 or 13, so region 1 extends past the last long band and no third
                // region remains.
                g.region1Count = 20 - g.region0Count;
            } else {
                for (int r = 0; r < 3; ++r) g.tableSelect[r] = int32_t(br.read(5));
                g.region0Count = int32_t(br.read(4));
                g.region1Count = int32_t(br.read(3));
            }
            // At lower sampling rates preflag is set later, from scalefac_compress, by the
            // scalefactor reader.
            if (!lsf) g.preflag = int32_t(br.read(1));
            g.scalefacScale = int32_t(br.read(1));
            g.count1Table = int32_t(br.read(1));
            // 288 pairs are 576 lines, the whole granule.
            if (g.bigValues > 288 || (g.windowSwitching && g.blockType == 0)) {
                g.empty = true;
                g.bigValues = 0;
                g.scalefacCompress = 0;
                g.windowSwitching = 0;
                g.blockType = 0;
                g.mixedBlock = 0;
            }
        }
    }
}

}  // namespace velmora::l3

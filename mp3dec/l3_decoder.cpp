/*
 * Runs Layer III audio decoding per granule and channel: scalefactors, Huffman spectrum, joint
 * stereo across the channel pair, then hybrid and polyphase synthesis into the caller's PCM.
 * Scalefactors, the hybrid overlap and the synthesis state persist per channel across frames, and
 * reset clears them. xr_, runs_ and slots_ are scratch space reused for every granule. Silent
 * frames still go through synthesis so the carried state stays continuous.
 */
#include "l3_decoder.h"

#include <string.h>

#include "bit_reader.h"
#include "l3_huffman.h"
#include "l3_requantize.h"
#include "l3_stereo.h"

namespace velmora::l3 {

void L3Decoder::reset() {
    memset(sf_, 0, sizeof sf_);
    memset(hybrid_, 0, sizeof hybrid_);
    for (auto& s : synth_) resetSynthesis(s);
}

void L3Decoder::synthesizeGranule(int32_t ch, float* xr, int32_t codedEnd, const GranuleChannel& g,
                                  const SfbTable& sfb, float* pcm, int32_t stride, int32_t subbandLimit) {
    hybridSynthesis(xr, codedEnd, g, sfb, hybrid_[ch], slots_);
    // Zeroes the subbands from subbandLimit on before synthesis: with a limit of 16, subbands 16
    // to 31 of each of the 18 slots are silenced.
    if (subbandLimit < kSubbands)
        for (int t = 0; t < 18; ++t) memset(&slots_[t][subbandLimit], 0, sizeof(float) * size_t(kSubbands - subbandLimit));
    synthesizeSlots(synth_[ch], slots_, 18, pcm, stride);
}

int32_t L3Decoder::decodeFrame(const FrameHeader& header, SideInfo& si, const uint8_t* mainData,
                               int32_t mainDataBytes, const PcmTarget& pcm, int32_t subbandLimit) {
    const SfbTable& sfb = sfbTable(header.sampleRateIndex);
    const int32_t channels = header.channels;
    // A zero or negative byte count gives no bits, so every granule then takes the empty path
    // below.
    const int32_t availableBits = mainDataBytes > 0 ? mainDataBytes * 8 : 0;
    BitReader br(mainData, mainDataBytes);
    int32_t granuleStart = 0;
    for (int32_t gr = 0; gr < header.granules; ++gr) {
        int32_t codedEnd[2] = {0, 0};
        for (int32_t ch = 0; ch < channels; ++ch) {
            GranuleChannel& g = si.gr[gr][ch];
            int32_t endBit = granuleStart + g.part23Length;
            // Audio data that runs past the bytes held is cut where they end.
            const int32_t limit = endBit < availableBits ? endBit : availableBits;
            // Each granule starts where the previous one's part2_3_length ends, wherever its
            // decoding stopped.
            br.seek(granuleStart < availableBits ? granuleStart : availableBits);
            // An empty granule, or one starting past the held bytes, gets zero scalefactors and
            // spectrum but is still synthesised below.
            if (g.empty || granuleStart >= availableBits) {
                memset(sf_[ch].longSf, 0, sizeof sf_[ch].longSf);
                memset(sf_[ch].shortSf, 0, sizeof sf_[ch].shortSf);
                memset(xr_[ch], 0, sizeof xr_[ch]);
                codedEnd[ch] = 0;
            } else {
                readScalefactors(br, header, si, gr, ch, g, sf_[ch]);
                buildScaleRuns(g, sf_[ch], sfb, runs_);
                codedEnd[ch] = decodeHuffman(br, limit, g, header, runs_, xr_[ch]);
            }
            // Advances by the coded length even when decoding stopped early. With lengths 700 and
            // 500 in one granule, the channels start at bits 0 and 700, and the total is 1200.
            granuleStart = endBit;
        }
        // Joint stereo waits until both channels of the granule are dequantised, because it
        // combines the two.
        if (channels == 2) processJointStereo(xr_[0], xr_[1], codedEnd, header, si.gr[gr][1], sf_[1], sfb);
        for (int32_t ch = 0; ch < channels; ++ch)
            synthesizeGranule(ch, xr_[ch], codedEnd[ch], si.gr[gr][ch], sfb,
                              pcm.channel[ch] + gr * kGranuleLines * pcm.stride, pcm.stride, subbandLimit);
    }
    return granuleStart;
}

void L3Decoder::decodeSilentFrame(const FrameHeader& header, const PcmTarget& pcm, int32_t subbandLimit) {
    const SfbTable& sfb = sfbTable(header.sampleRateIndex);
    const GranuleChannel silent{};
    for (int32_t gr = 0; gr < header.granules; ++gr) {
        for (int32_t ch = 0; ch < header.channels; ++ch) {
            memset(xr_[ch], 0, sizeof xr_[ch]);
            synthesizeGranule(ch, xr_[ch], 0, silent, sfb, pcm.channel[ch] + gr * kGranuleLines * pcm.stride,
                              pcm.stride, subbandLimit);
        }
    }
}

}  // namespace velmora::l3

/*
 * Builds one MPEG-1 Layer III frame per writeFrame() call. It validates the granule records and
 * counts their bits, then sizes ancillary data and stuffing against the bit reservoir. It writes
 * the header and side information into the assembler's side stream and the main data into its main
 * stream, then pushes the frame and releases whatever is complete. reservoirBytes_ carries each
 * frame's unused bytes into the next frame's main_data_begin, so frames must follow open() in
 * stream order, with flush() ending the stream.
 */
#include "frame_writer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "ancillary.h"
#include "granule_writer.h"
#include "rate_control.h"

namespace mp3 {

namespace {
constexpr int kMaxFramedPayload = 255 - kFramingOverheadBytes;  // the length byte holds 8 bits
}

int FrameWriter::open(int mode, int32_t bitRate, int32_t sampleRate, int crc, int privateBit, int copyright,
                      int original, int ancillaryMode) {
    const int sr = sampleRateIndexOf(sampleRate);
    if (sr < 0 || mode < 0 || mode > 3 || bitRate < 0) return 1;
    mode_ = mode;
    channels_ = mode == 3 ? 1 : 2;
    sampleRateIndex_ = sr;
    sampleRate_ = sampleRate;
    crc_ = crc != 0;
    privateBit_ = privateBit != 0;
    copyright_ = copyright != 0;
    original_ = original != 0;
    ancillaryMode_ = ancillaryMode;
    // Side information is 59 bits per granule and channel, so stereo has 9 + 3 + 8 + 4 x 59 = 256
    // bits and mono 9 + 5 + 4 + 2 x 59 = 136; stereo with CRC totals 304 bits, 38 bytes.
    headerAndSideInfoBits_ = 32 + (crc_ ? 16 : 0) + (channels_ == 2 ? 256 : 136);
    reservoirBytes_ = 0;
    markerOffset_ = 0;
    return assembler_.reset(crc_) ? 0 : 1;
}

int32_t FrameWriter::maxReservoirBits(int32_t frameBits) {
    if (frameBits + kMaxReservoirBits <= kMaxFrameBits) return kMaxReservoirBits;
    // Example: a 4000-bit frame may leave (7680 - 4000) / 8 x 8 = 3680 bits; at 7680 bits or more
    // the negative quotient is clamped to zero.
    return std::max(0, (kMaxFrameBits - frameBits) / 8) * 8;
}

int32_t FrameWriter::markerOffset() const {
    return int32_t(std::min<int64_t>(markerOffset_, INT32_MAX));
}

int32_t FrameWriter::writeFrame(GranuleChannelCoding granules[2][2], int index, int padding, int modeExtension,
                                const uint8_t* ancillary, int32_t* ancillaryCount, int32_t frameAncillaryBits,
                                int32_t* markerRequest, uint8_t* output, int32_t outputCapacity,
                                int32_t* outputBytes, int32_t accounts[2]) {
    if (index < 1 || index > 14 || padding < 0 || padding > 1 || modeExtension < 0 || modeExtension > 3)
        return kFrameInvalidRecord;
    if (assembler_.full() || assembler_.main().capacityBits() == 0) return kFrameBuffersFull;
    const int32_t hsi = headerAndSideInfoBits_;
    const int32_t frameBits = frameBitsOf(index, sampleRate_) + 8 * padding;

    // 1-2. Check every record before anything is written; sum the audio bits.
    int32_t dataBits[2][2] = {};
    int32_t used = 0;
    int32_t account[2] = {0, 0};
    for (int g = 0; g < 2; ++g)
        for (int ch = 0; ch < channels_; ++ch) {
            const GranuleChannelCoding& r = granules[g][ch];
            dataBits[g][ch] = granuleDataBits(r, sampleRateIndex_);
            // A part2_3Length below the counted bits cannot hold the data; a larger one is padded
            // with one bits by writeGranuleMainData.
            if (dataBits[g][ch] < 0 || dataBits[g][ch] > r.part2_3Length) return kFrameInvalidRecord;
            used += r.part2_3Length;
            account[ch] += r.part2_3Length;
        }
    const int32_t maxReservoir = maxReservoirBits(frameBits);

    // 3. Ancillary bytes: only what was stored is placed, and the caller learns what was not.
    const int32_t ancBits = std::max<int32_t>(0, frameAncillaryBits) / 8 * 8;
    // The marker goes only into a frame whose ancillary bits hold all of it; otherwise
    // *markerRequest stays set for a later frame.
    const bool marker = markerRequest && *markerRequest > 0 && ancBits >= kMarkerBits;
    const int32_t k = (ancBits - (marker ? kMarkerBits : 0)) / 8;
    const int32_t count = ancillary && ancillaryCount ? std::max<int32_t>(0, *ancillaryCount) : 0;
    const int32_t readable = std::min(count, kAncillarySlotBytes);
    int32_t placed = 0, ancBytes = 0;
    if (k > 0 && count > 0) {
        if (ancillaryMode_ == kAncillaryFramed) {
            if (k > kFramingOverheadBytes) {
                // Framed data needs the framing bytes plus at least one payload byte.
                placed = std::min({k - kFramingOverheadBytes, readable, kMaxFramedPayload});
                ancBytes = placed + kFramingOverheadBytes;
            }
        } else {
            placed = std::min(k, readable);
            ancBytes = placed;
        }
    }
    // Bits reserved for ancillary data but not needed travel as zero stuffing before the marker.
    const int32_t slack = ancBits - (marker ? kMarkerBits : 0) - 8 * ancBytes;

    // 4. Stuffing.
    const int32_t align = (8 - used % 8) % 8;
    if (used + align > 8 * reservoirBytes_ + frameBits - hsi - ancBits) return kFrameOverspent;
    // Stuffing is what would overflow the largest reservoir the next frame may take. Example: 4088
    // reservoir bits, a 3344-bit frame, 288 header and side bits, no ancillary and 500 audio bits
    // give 3344 - 4088 - 500 + 4088 - 288 = 2556; the next reservoir is then exactly 4088.
    int32_t stuffing = frameBits - ancBits - maxReservoir - used + 8 * reservoirBytes_ - hsi;
    const bool surplus = stuffing >= 1;
    if (!surplus) stuffing = align;
    if (used + stuffing + ancBits > assembler_.main().bitsFree() || hsi > assembler_.side().bitsFree())
        return kFrameBuffersFull;

    const int32_t totalStuffing = stuffing;
    if (surplus) {
        int32_t all = used;
        for (int g = 0; g < 2; ++g)
            for (int ch = 0; ch < channels_; ++ch) {
                GranuleChannelCoding& r = granules[g][ch];
                // Granules take stuffing in multiples of 4 bits, up to kMaxStuffedPart23 and the
                // frame-plus-reservoir limit. Their part2_3Length grows, so that stuffing is
                // written as one bits after their Huffman data. Whatever is left is written as
                // zeros after all main data.
                int32_t give = std::min({kMaxFrameBits - hsi - all, kMaxStuffedPart23 - r.part2_3Length, stuffing});
                give = std::max<int32_t>(give, 0) / 4 * 4;
                r.part2_3Length += give;
                used += give;
                all += give;
                stuffing -= give;
            }
    }

    // 5. Channel accounts.
    if (channels_ == 2) {
        // Stuffing moves each channel toward the mean. Example: accounts 1000 and 600 with 200
        // stuffing bits give a mean of 900, so channel 0 gets 0 and channel 1 min(200, 300) = 200.
        const double half = (account[0] + account[1] + totalStuffing) * 0.5;
        int32_t share[2];
        for (int ch = 0; ch < 2; ++ch)
            share[ch] = std::max<int32_t>(0, std::min<int32_t>(totalStuffing, int32_t(std::floor(half - account[ch] + 0.5))));
        accounts[0] = account[0] + ancBits / 2 + share[0];
        accounts[1] = account[1] + ancBits / 2 + share[1];
    } else {
        accounts[0] = account[0] + ancBits + totalStuffing;
        accounts[1] = 0;
    }

    // 6. Header; with CRC two placeholder bytes that the assembler fills in.
    BitBuffer& side = assembler_.side();
    side.write(0xFFF, 12);
    side.write(1, 1);                 // ID: MPEG-1
    side.write(1, 2);                 // layer III
    side.write(crc_ ? 0 : 1, 1);      // protection_bit
    side.write(uint32_t(index), 4);
    side.write(uint32_t(sampleRateIndex_), 2);
    side.write(uint32_t(padding), 1);
    side.write(uint32_t(privateBit_), 1);
    side.write(uint32_t(mode_), 2);
    side.write(mode_ == 1 ? uint32_t(modeExtension) : 0u, 2);
    side.write(uint32_t(copyright_), 1);
    side.write(uint32_t(original_), 1);
    side.write(0, 2);                 // emphasis: none
    if (crc_) side.write(0, 16);

    // 7. Side information.
    side.write(uint32_t(reservoirBytes_), 9);
    side.write(0, channels_ == 2 ? 3 : 5);  // private bits
    side.write(0, 4 * channels_);           // scfsi: scalefactors never shared between granules
    for (int g = 0; g < 2; ++g)
        for (int ch = 0; ch < channels_; ++ch) writeGranuleSideInfo(side, granules[g][ch]);

    // 8-11. Main data, left-over stuffing, marker, ancillary bytes.
    BitBuffer& main = assembler_.main();
    for (int g = 0; g < 2; ++g)
        for (int ch = 0; ch < channels_; ++ch) {
            [[maybe_unused]] const int64_t before = main.bitsWritten();
            [[maybe_unused]] const int32_t written = writeGranuleMainData(main, granules[g][ch], sampleRateIndex_);
            assert(written == dataBits[g][ch]);
            assert(main.bitsWritten() - before == granules[g][ch].part2_3Length);
        }
    main.fill(false, stuffing + slack);
    if (marker) {
        const int64_t position = assembler_.mainPosition();
        uint8_t bytes[kMarkerBytes];
        makeSyncMarker(bytes);
        for (uint8_t b : bytes) main.write(b, 8);
        // The frame is not pushed yet, so hsi / 8 gives its side bytes in case the marker lands in
        // its own slot; a marker in an earlier pending frame's slot is found from that frame's
        // entry.
        markerOffset_ = assembler_.outputPositionOf(position, hsi / 8);
        *markerRequest = 0;
    }
    if (placed > 0) {
        const uint8_t* bytes = ancillary;
        if (ancillaryMode_ == kAncillaryFramed) {
            frameAncillary(ancillary, placed, framing_);
            bytes = framing_;
        }
        for (int32_t i = 0; i < ancBytes; ++i) main.write(bytes[i], 8);
    }
    // With no ancillary data the caller's count is left untouched.
    if (ancillaryCount && count > 0) *ancillaryCount = count - placed;
    assert(!main.overrun() && !side.overrun());

    // 12. Reservoir for the next frame.
    const int32_t fillBits = 8 * reservoirBytes_ + frameBits - hsi - (used + stuffing + ancBits);
    assert(fillBits >= 0 && fillBits % 8 == 0 && fillBits <= maxReservoir);
    reservoirBytes_ = fillBits / 8;

    // 13. Into the assembler; release what is complete.
    assembler_.push(hsi, frameBits - hsi);
    assembler_.release(output, outputCapacity, outputBytes);
    return used + ancBits + hsi + stuffing;
}

int32_t FrameWriter::flush(uint8_t* output, int32_t outputCapacity, int32_t* outputBytes) {
    const int32_t before = *outputBytes;
    // The reservoir empties only once every pending frame got out; otherwise another call
    // continues.
    if (assembler_.flush(output, outputCapacity, outputBytes)) reservoirBytes_ = 0;
    return *outputBytes - before;
}

}  // namespace mp3

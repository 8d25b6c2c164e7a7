// Frame writer: turns the coded granules of one frame into an MPEG-1 Layer III frame — header,
// side information, main data with stuffing, an optional SyncMarker and the ancillary bytes —
// keeps the bit reservoir and hands finished frames out in stream order.
#pragma once
#include <stdint.h>

#include "frame_assembler.h"
#include "granule_coding.h"

namespace mp3 {

// Negative results of FrameWriter::writeFrame; nothing is written and no state changes.
constexpr int32_t kFrameInvalidRecord = -1;  // a record that cannot be written as it stands
constexpr int32_t kFrameOverspent = -2;      // audio needs more than the frame and reservoir hold
constexpr int32_t kFrameBuffersFull = -3;    // the assembler cannot take another frame

constexpr int32_t kMaxFrameBits = 7680;      // frame plus reservoir (ISO/IEC 11172-3 2.4.3.4)
constexpr int32_t kMaxReservoirBits = 4088;  // 511 bytes: main_data_begin has 9 bits
constexpr int32_t kMaxStuffedPart23 = 4092;
constexpr int32_t kAncillarySlotBytes = 256;  // at most this many bytes are read from `ancillary`

class FrameWriter {
public:
    // mode: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono. Returns 0, or 1 when the sample
    // rate or mode is not supported.
    int open(int mode, int32_t bitRate, int32_t sampleRate, int crc, int privateBit, int copyright,
             int original, int ancillaryMode);

    int32_t headerAndSideInfoBits() const { return headerAndSideInfoBits_; }
    int channels() const { return channels_; }
    int sampleRateIndex() const { return sampleRateIndex_; }
    // Largest reservoir a frame of frameBits may leave for the next one.
    static int32_t maxReservoirBits(int32_t frameBits);
    // 8 x the next frame's main_data_begin.
    int32_t reservoirBits() const { return 8 * reservoirBytes_; }

    // Writes one frame from granules[granule][channel] (channels() channels; part2_3Length
    // grows by the stuffing given to a granule). ancillaryCount: in, the bytes stored with the
    // frame's last granule at `ancillary`; out, the bytes not placed in this frame. The marker
    // is written when *markerRequest > 0 and the frame's ancillary bits reserve its 80 bits;
    // then *markerRequest becomes 0. accounts: the bits charged to each channel (its main
    // data, half the ancillary bits and its share of the stuffing). Released frames are
    // appended at output + *outputBytes while they fit in outputCapacity; the rest wait.
    // Returns the frame's bits (main data, stuffing, ancillary, header and side information),
    // or a negative kFrame... code.
    int32_t writeFrame(GranuleChannelCoding granules[2][2], int index, int padding, int modeExtension,
                       const uint8_t* ancillary, int32_t* ancillaryCount, int32_t frameAncillaryBits,
                       int32_t* markerRequest, uint8_t* output, int32_t outputCapacity,
                       int32_t* outputBytes, int32_t accounts[2]);

    // End of stream: every pending frame into the output (zero-padded); the reservoir empties.
    // Returns the bytes appended; frames that do not fit stay pending for another call.
    int32_t flush(uint8_t* output, int32_t outputCapacity, int32_t* outputBytes);

    void clearFrameList() { assembler_.clearFrameList(); }
    const int32_t* frameList() const { return assembler_.frameList(); }
    int pendingFrames() const { return assembler_.pending(); }
    // Byte position in the output stream of the first byte of the last SyncMarker.
    int32_t markerOffset() const;

private:
    int mode_ = 0, channels_ = 2, sampleRateIndex_ = 0;
    int32_t sampleRate_ = 0;
    bool crc_ = false;
    int privateBit_ = 0, copyright_ = 0, original_ = 0, ancillaryMode_ = 0;
    int32_t headerAndSideInfoBits_ = 0;
    int32_t reservoirBytes_ = 0;
    int64_t markerOffset_ = 0;
    FrameAssembler assembler_;
    uint8_t framing_[256] = {};
};

}  // namespace mp3

// The frame decoder object: input ring and synchronisation, CRC and side information, the bit
// reservoir with the ancillary bytes of each frame, and the output formats.
#include "frame_decoder.h"

#include <new>
#include <string.h>

#include "crc16.h"
#include "frame_header.h"
#include "frame_input_ring.h"
#include "frame_sync.h"
#include "l3_decoder.h"
#include "l3_side_info.h"

namespace velmora {
namespace {

using l3::FrameHeader;

// Main data held: the reservoir reach plus the previous frame's slot (whose ancillary bytes may
// still be pending) plus the new frame's slot, with room to spare.
constexpr int32_t kReservoirBytes = 4096;
constexpr int32_t kMaxReservoirReach = 511;  // 9-bit main_data_begin
constexpr int32_t kMaxSamples = 1152;

class FrameDecoderImpl final : public FrameDecoder {
public:
    FrameDecoderImpl(const FrameDecoderOptions& options, uint8_t* ringStorage, uint32_t ringBytes)
        : options_(options), ringStorage_(ringStorage), ring_(ringStorage, ringBytes) {
        if (options_.rateReduction < 0 || options_.rateReduction > 2) options_.rateReduction = 0;
        resetState();
    }
    ~FrameDecoderImpl() override { delete[] ringStorage_; }

    uint32_t reset() override {
        resetState();
        return kSscSuccess;
    }
    uint32_t decodeFloat(float* out, uint32_t capacityBytes, uint32_t* producedBytes, uint8_t* ancillary,
                         uint32_t* ancillaryBytes, int32_t, int32_t, int32_t) override {
        return decode(out, nullptr, capacityBytes, producedBytes, ancillary, ancillaryBytes);
    }
    uint32_t decodeInteger(void* out, uint32_t capacityBytes, uint32_t* producedBytes, uint8_t* ancillary,
                           uint32_t* ancillaryBytes, int32_t, int32_t, int32_t) override {
        return decode(nullptr, out, capacityBytes, producedBytes, ancillary, ancillaryBytes);
    }
    bool inputExhausted() const override { return endOfInput_ && ring_.held() == 0; }
    uint32_t feed(const uint8_t* bytes, uint32_t length) override { return ring_.push(bytes, length); }
    void endOfInput() override { endOfInput_ = true; }
    uint32_t takeRemainingAncillary(uint8_t* ancillary, uint32_t capacity) override {
        if (!ancPending_) return 0;
        ancPending_ = false;
        const int64_t end = ancEnd_ >= 0 ? ancEnd_ : resEnd_;
        ancEnd_ = -1;
        return copyMainData(ancStart_, end, ancillary, capacity);
    }
    const FrameInfo& lastFrame() const override { return info_; }

private:
    void resetState() {
        ring_.clear();
        sync_.reset();
        endOfInput_ = false;
        l3_.reset();
        resHeld_ = 0;
        resEnd_ = 0;
        ancPending_ = false;
        ancStart_ = 0;
        ancEnd_ = -1;
        resFloor_ = 0;
        info_ = FrameInfo{};
    }
    int64_t resFirst() const { return resEnd_ - resHeld_; }
    // Main data a frame may reach back to: none from before the last clearing.
    int64_t usableFirst() const { return resFirst() > resFloor_ ? resFirst() : resFloor_; }
    void clearReservoir() { resFloor_ = resEnd_; }

    // Copies main-data stream bytes [from, to) that are still held.
    uint32_t copyMainData(int64_t from, int64_t to, uint8_t* dst, uint32_t capacity) const {
        if (from < resFirst()) from = resFirst();
        if (to > resEnd_) to = resEnd_;
        if (dst == nullptr || to <= from) return 0;
        int64_t n = to - from;
        if (n > int64_t(capacity)) n = capacity;
        memcpy(dst, reservoir_ + (from - resFirst()), size_t(n));
        return uint32_t(n);
    }

    void appendMainData(const uint8_t* bytes, int32_t length) {
        // Keep what a later frame may still reach back to, and the pending ancillary bytes.
        int64_t keepFrom = resEnd_ - kMaxReservoirReach;
        if (keepFrom < resFloor_) keepFrom = resFloor_;
        if (ancPending_ && ancStart_ < keepFrom) keepFrom = ancStart_;
        if (keepFrom < resFirst()) keepFrom = resFirst();
        if (resHeld_ + length > kReservoirBytes) {
            // Cannot happen for valid frames; never write past the buffer.
            const int64_t need = resEnd_ + length - kReservoirBytes;
            if (keepFrom < need) keepFrom = need;
        }
        const int32_t dropBytes = int32_t(keepFrom - resFirst());
        if (dropBytes > 0) {
            memmove(reservoir_, reservoir_ + dropBytes, size_t(resHeld_ - dropBytes));
            resHeld_ -= dropBytes;
        }
        memcpy(reservoir_ + resHeld_, bytes, size_t(length));
        resHeld_ += length;
        resEnd_ += length;
    }

    int32_t outputChannels(const FrameHeader& h) const { return options_.monoOutput ? 1 : h.channels; }

    uint32_t decode(float* outFloat, void* outInt, uint32_t capacityBytes, uint32_t* producedBytes,
                    uint8_t* ancillary, uint32_t* ancillaryBytes);
    void writeOutput(const FrameHeader& h, float* outFloat, void* outInt);

    FrameDecoderOptions options_;
    uint8_t* ringStorage_;
    l3::FrameInputRing ring_;
    l3::FrameSync sync_;
    bool endOfInput_ = false;
    FrameInfo info_;
    l3::L3Decoder l3_;
    l3::SideInfo sideInfo_;

    uint8_t reservoir_[kReservoirBytes];
    int32_t resHeld_ = 0;
    int64_t resEnd_ = 0;     // main-data stream position just after the last byte held
    int64_t resFloor_ = 0;   // main data before this position was cleared
    bool ancPending_ = false;
    int64_t ancStart_ = 0;   // where the last decoded frame's ancillary bytes begin
    int64_t ancEnd_ = -1;    // where they end when known before the next frame (sync lost), else -1
    uint8_t frame_[l3::kMaxFrameBytes + 8];
    float pcm_[2][kMaxSamples];
};

uint32_t FrameDecoderImpl::decode(float* outFloat, void* outInt, uint32_t capacityBytes, uint32_t* producedBytes,
                                  uint8_t* ancillary, uint32_t* ancillaryBytes) {
    if (producedBytes) *producedBytes = 0;
    if (ancillaryBytes) *ancillaryBytes = 0;
    if (outFloat == nullptr && outInt == nullptr) return kSscBadParameter;

    FrameHeader h;
    uint32_t status = sync_.next(ring_, endOfInput_, &h);
    if (status != kSscSuccess) {
        if (status == kSscSyncLost) {
            // The frame before the break keeps the rest of its slot as its ancillary bytes, as
            // at the end of the stream; they leave with the next decoded frame.
            if (ancPending_ && ancEnd_ < 0) ancEnd_ = resEnd_;
            clearReservoir();
        }
        if (status == kSscSyncEof) ring_.clear();
        sync_.setLastStatus(status);
        return status;
    }
    if (h.layer != 3) {
        ring_.drop(uint32_t(h.frameBytes));
        sync_.setLastStatus(kSscWrongLayer);
        return kSscWrongLayer;
    }
    const int32_t outCh = outputChannels(h);
    const int32_t samples = h.samplesPerFrame() >> options_.rateReduction;
    const uint32_t needed = outInt ? uint32_t(samples * outCh * (options_.eightBitOutput ? 1 : 2))
                                   : uint32_t(samples * outCh * 4);
    if (capacityBytes < needed) {
        sync_.setLastStatus(kSscBufferTooSmall);
        return kSscBufferTooSmall;
    }

    ring_.copyOut(0, uint32_t(h.frameBytes), frame_);
    ring_.drop(uint32_t(h.frameBytes));
    const int32_t crcBytes = h.protectedByCrc ? 2 : 0;
    const int32_t slotOffset = 4 + crcBytes + h.sideInfoBytes;
    const int32_t slotBytes = h.frameBytes > slotOffset ? h.frameBytes - slotOffset : 0;

    bool crcError = h.protectedByCrc && !l3::frameCrcMatches(frame_, h.sideInfoBytes);
    if (crcError) {
        sideInfo_ = l3::SideInfo{};
    } else {
        l3::readSideInfo(frame_ + 4 + crcBytes, h, &sideInfo_);
    }
    const int64_t mainStart = resEnd_ - sideInfo_.mainDataBegin;
    // The previous frame's ancillary bytes end where this frame's main data begins.
    if (ancPending_) {
        const uint32_t n = copyMainData(ancStart_, ancEnd_ >= 0 ? ancEnd_ : mainStart, ancillary, kAncillaryCapacity);
        if (ancillaryBytes) *ancillaryBytes = n;
        ancPending_ = false;
        ancEnd_ = -1;
    }
    appendMainData(frame_ + slotOffset, slotBytes);

    // Full-rate float output of the stream's own channels is synthesised straight into place.
    const bool direct = outFloat != nullptr && options_.rateReduction == 0 && outCh == h.channels;
    const l3::PcmTarget pcm = direct ? l3::PcmTarget{{outFloat, outFloat + 1}, h.channels}
                                     : l3::PcmTarget{{pcm_[0], pcm_[1]}, 1};
    const int32_t subbandLimit = l3::kSubbands >> options_.rateReduction;
    bool mainDataMissing = false;
    if (crcError) {
        l3_.decodeSilentFrame(h, pcm, subbandLimit);
        clearReservoir();
        status = kSscCrcError;
    } else if (mainStart < usableFirst()) {
        l3_.decodeSilentFrame(h, pcm, subbandLimit);
        int32_t bits = 0;
        for (int gr = 0; gr < h.granules; ++gr)
            for (int ch = 0; ch < h.channels; ++ch) bits += sideInfo_.gr[gr][ch].part23Length;
        ancStart_ = mainStart + (bits + 7) / 8;
        if (ancStart_ < usableFirst()) ancStart_ = usableFirst();
        ancPending_ = true;
        mainDataMissing = true;
        status = kSscNotEnoughMainData;
    } else {
        const int32_t offset = int32_t(mainStart - resFirst());
        const int32_t bits = l3_.decodeFrame(h, sideInfo_, reservoir_ + offset, resHeld_ - offset, pcm, subbandLimit);
        ancStart_ = mainStart + (int64_t(bits) + 7) / 8;
        ancPending_ = true;
        status = kSscSuccess;
    }

    info_.bitrate = h.bitrate;
    info_.sampleRate = h.sampleRate;
    info_.channels = outCh;
    info_.outputSampleRate = h.sampleRate >> options_.rateReduction;
    info_.outputBits = options_.eightBitOutput ? 8 : 16;
    info_.samplesPerFrame = h.samplesPerFrame();
    info_.crcError = crcError;
    info_.mainDataMissing = mainDataMissing;

    if (!direct) writeOutput(h, outFloat, outInt);
    if (producedBytes) *producedBytes = needed;
    sync_.setLastStatus(status);
    return status;
}

// Float to integer with rounding to nearest and clipping; the offset keeps the value positive
// so that the conversion's truncation is a floor (no library call per sample).
inline int32_t roundClip(float v, double scale, double offset, double top) {
    double s = double(v) * scale + offset + 0.5;
    s = s < 0.0 ? 0.0 : s > top ? top : s;
    return int32_t(s);
}

void FrameDecoderImpl::writeOutput(const FrameHeader& h, float* outFloat, void* outInt) {
    const int32_t step = 1 << options_.rateReduction;
    const int32_t samples = h.samplesPerFrame() >> options_.rateReduction;
    const int32_t outCh = outputChannels(h);
    const bool mix = outCh == 1 && h.channels == 2;
    // The output samples of channel 0 (mixed down when asked) and channel 1.
    float* left = pcm_[0];
    float* right = pcm_[1];
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t src = i * step;
        left[i] = mix ? 0.5f * (pcm_[0][src] + pcm_[1][src]) : pcm_[0][src];
        if (outCh == 2) right[i] = pcm_[1][src];
    }
    const int32_t count = samples * outCh;
    auto sampleAt = [&](int32_t at) { return outCh == 2 ? ((at & 1) ? right[at >> 1] : left[at >> 1]) : left[at]; };
    if (outFloat) {
        for (int32_t at = 0; at < count; ++at) outFloat[at] = sampleAt(at);
    } else if (options_.eightBitOutput) {
        uint8_t* out = static_cast<uint8_t*>(outInt);  // unsigned, 128 for silence
        for (int32_t at = 0; at < count; ++at) out[at] = uint8_t(roundClip(sampleAt(at), 128.0, 128.0, 255.0));
    } else {
        uint8_t* out = static_cast<uint8_t*>(outInt);
        for (int32_t at = 0; at < count; ++at) {
            const int16_t w = int16_t(roundClip(sampleAt(at), 32768.0, 32768.0, 65535.0) - 32768);
            memcpy(out + 2 * at, &w, 2);
        }
    }
}

}  // namespace

uint32_t createFrameDecoder(FrameDecoder** out, const FrameDecoderOptions& options, uint32_t ringBytes) {
    if (out == nullptr) return kSscBadParameter;
    *out = nullptr;
    if (ringBytes < 2048 || (ringBytes & (ringBytes - 1)) != 0) return kSscBufferTooSmall;
    uint8_t* ring = new (std::nothrow) uint8_t[ringBytes];
    if (ring == nullptr) return kSscNoMemory;
    FrameDecoderImpl* d = new (std::nothrow) FrameDecoderImpl(options, ring, ringBytes);
    if (d == nullptr) {
        delete[] ring;
        return kSscNoMemory;
    }
    // The shared tables are built here, so that no decode call pays for them.
    (void)l3::derivedTables();
    *out = d;
    return kSscSuccess;
}

}  // namespace velmora

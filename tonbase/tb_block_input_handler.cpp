/*
 * Holds the block reading that file input handlers share: derived classes give the frame count,
 * frame size, channel count, sample layout and readFrames, while this class keeps a byte read
 * position in whole frames, a block buffer of blockLength_ frames and the good flag. obtainTools
 * must run once the frames are known; it gets the conversion and byte swap tools and sets the
 * default block length. Every read pulls one block through readBlock, then ReadBytes copies the
 * raw bytes and the float and double operator>> decode and pad them. Once good_ is cleared reads
 * deliver nothing until Seek or restart sets it again.
 */
#include "tb_block_input_handler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// A block buffer beyond this is a caller's mistake, not a buffer worth trying to get.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;
}  // namespace

TBBlockInputHandler::TBBlockInputHandler(const TBString& fileName, TBToolManager* toolManager)
    : fileName_(fileName), toolManager_(toolManager) {}

TBBlockInputHandler::~TBBlockInputHandler() = default;

void TBBlockInputHandler::obtainTools(const char* method) {
    // File samples are little-endian, as is every host this library is built for.
    TBDatatypeConversionToolInit init;
    // Without a tool manager the tools stay null and the check below throws, so the byte swap
    // request is reached only with one.
    if (toolManager_ != nullptr) {
        int2float_ = toolManager_->RequestConversionTool(kTBConversionInt2Float, init);
        float2int_ = toolManager_->RequestConversionTool(kTBConversionFloat2Int, init);
        int2int_ = toolManager_->RequestConversionTool(kTBConversionInt2Int, init);
    }
    if (!int2float_ || !float2int_ || !int2int_) throw TBException(method, "requesting datatype conversion tool failed!");
    byteSwap_ = toolManager_->RequestByteSwapTool();
    if (!byteSwap_) throw TBException(method, "requesting byte swapping tool failed!");
    // Comes after the tools exist so SetBlockLength can give them their sample count.
    if (!SetBlockLength(kDefaultBlockLength)) throw TBException(method, "setting target buffer size failed!");
}

void TBBlockInputHandler::restart() {
    readPosition_ = 0;
    framesRead_ = 0;
    good_ = true;
}

bool TBBlockInputHandler::Seek(uint32_t frameLow, uint32_t frameHigh) {
    // The frame is rebuilt from two 32-bit halves: high 1 and low 0 give 4294967296.
    const uint64_t frame = uint64_t(frameHigh) << 32 | frameLow;
    const uint64_t total = totalFrames();
    // A frame at or past the end clears good_; the position is clamped to the end so later reads
    // find nothing.
    good_ = frame < total;
    readPosition_ = std::min(frame, total) * frameBytes();
    return good_;
}

void TBBlockInputHandler::GetFileSize(uint32_t& framesLow, uint32_t& framesHigh) {
    const uint64_t total = totalFrames();
    framesLow = uint32_t(total);
    framesHigh = uint32_t(total >> 32);
}

bool TBBlockInputHandler::SetBlockLength(uint32_t frames) {
    if (frames == 0) return false;
    // Computed in 64 bits so large lengths cannot wrap: 1024 frames of 4 bytes give 4096.
    const uint64_t bytes = uint64_t(frames) * frameBytes();
    const uint64_t samples = uint64_t(frames) * channelCount();
    // The sample count is capped because the conversion tools take a 32-bit count.
    if (bytes > kMaxBlockBytes || samples > UINT32_MAX) return false;
    // Resized also for an unchanged length: the frame size may have changed.
    try {
        // blockLength_ is set only after the resize succeeds, so a failed allocation leaves the
        // previous length and buffer.
        rawBuffer_.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    blockLength_ = frames;
    // Null tools are skipped, which matters only before obtainTools has got them.
    for (TBDatatypeConversionTool* tool : {int2float_.get(), float2int_.get(), int2int_.get()})
        if (tool != nullptr) tool->SetSampleCount(uint32_t(samples));
    return true;
}

uint32_t TBBlockInputHandler::readBlock() {
    uint32_t frames = 0;
    // Up to one block at the read position; the position advances only by the frames actually
    // read, and a failed readFrames clears good_.
    if (readFrames(rawBuffer_.data(), readPosition_, blockLength_, frames)) {
        readPosition_ += uint64_t(frames) * frameBytes();
    } else {
        good_ = false;
    }
    return frames;
}

uint32_t TBBlockInputHandler::ReadBytes(uint8_t* destination) {
    framesRead_ = 0;
    if (!good_) return 0;
    const uint32_t frames = readBlock();
    // Zero frames means the data is used up: good_ clears and nothing is copied.
    if (frames == 0) {
        good_ = false;
        return 0;
    }
    // Only the frames read are copied; the destination must hold a full block.
    const size_t bytes = size_t(frames) * frameBytes();
    std::memcpy(destination, rawBuffer_.data(), bytes);
    framesRead_ = frames;
    framesDelivered_ += frames;
    return uint32_t(bytes);
}

template <typename Sample>
TBAudioSource& TBBlockInputHandler::readInto(Sample* destination) {
    if (!good_) {
        framesRead_ = 0;  // a read that delivers nothing must not report the previous count
        return *this;
    }
    // The whole block in samples, which the destination must be able to hold since it is padded to
    // that size.
    const size_t blockSamples = size_t(blockLength_) * channelCount();
    const uint32_t frames = readBlock();
    // Cleared before decoding so that every failure path reports 0 frames.
    framesRead_ = 0;
    if (frames == 0) {
        good_ = false;
        std::fill(destination, destination + blockSamples, Sample(0));
        return *this;
    }
    const size_t samples = size_t(frames) * channelCount();
    // Decodes the stored layout into float or double through the int2float tool; a failure zeroes
    // the whole block and stops further reads.
    if (!TBSampleCodec::Decode(rawBuffer_.data(), destination, samples, sampleLayout(), *int2float_)) {
        std::fill(destination, destination + blockSamples, Sample(0));
        good_ = false;
        return *this;
    }
    framesRead_ = frames;
    framesDelivered_ += frames;
    // A short last block is padded with zeros: with 1024 frames of 2 channels and 300 frames read,
    // samples 600 to 2047 become 0.
    std::fill(destination + samples, destination + blockSamples, Sample(0));
    return *this;
}

TBAudioSource& TBBlockInputHandler::operator>>(float* destination) { return readInto(destination); }
TBAudioSource& TBBlockInputHandler::operator>>(double* destination) { return readInto(destination); }

// Integer destinations are left untouched; the read reports 0 frames and stops further reads.
TBAudioSource& TBBlockInputHandler::refuseRead() {
    framesRead_ = 0;
    good_ = false;
    return *this;
}

TBAudioSource& TBBlockInputHandler::operator>>(int8_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(uint8_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(int16_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(uint16_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(int32_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(uint32_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(int64_t*) { return refuseRead(); }
TBAudioSource& TBBlockInputHandler::operator>>(uint64_t*) { return refuseRead(); }

#include "tb_wave_input_handler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tb_sample_codec.h"

namespace {

constexpr const char* kConstructorMethod = "TBGenericWaveFileInputHandler::TBGenericWaveFileInputHandler()";
// A block buffer beyond this is a caller's mistake, not a buffer worth trying to get.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;
// WAVE_FORMAT_EXTENSIBLE defines speaker positions for channel-mask bits 0..17.
constexpr int kSpeakerBits = 18;

}  // namespace

bool TBGenericWaveFileInputHandler::IsWaveFile(const TBString& fileName, TBString* reason) {
    TBWaveFile probe;
    const bool ok = probe.Open(fileName);
    if (reason != nullptr) *reason = ok ? TBString() : probe.GetLastError();
    return ok;
}

TBGenericWaveFileInputHandler::TBGenericWaveFileInputHandler(const TBString& strFileIdentifier,
                                                             TBToolManager* toolManager)
    : fileName_(strFileIdentifier), toolManager_(toolManager) {
    if (!wave_.Open(fileName_)) {
        TBDebugPrint(fileName_ + ": " + wave_.GetLastError());
        throw TBFileException(kConstructorMethod, "file could not be read as wave file", fileName_);
    }
    // WAV samples are little-endian, as is every host this library is built for.
    TBDatatypeConversionToolInit init;
    if (toolManager_ != nullptr) {
        int2float_ = toolManager_->RequestConversionTool(kTBConversionInt2Float, init);
        float2int_ = toolManager_->RequestConversionTool(kTBConversionFloat2Int, init);
        int2int_ = toolManager_->RequestConversionTool(kTBConversionInt2Int, init);
    }
    if (!int2float_ || !float2int_ || !int2int_)
        throw TBException(kConstructorMethod, "requesting datatype conversion tool failed!");
    byteSwap_ = toolManager_->RequestByteSwapTool();
    if (!byteSwap_) throw TBException(kConstructorMethod, "requesting byte swapping tool failed!");
    if (!SetBlockLength(kDefaultBlockLength))
        throw TBException(kConstructorMethod, "setting target buffer size failed!");
}

TBGenericWaveFileInputHandler::~TBGenericWaveFileInputHandler() = default;

bool TBGenericWaveFileInputHandler::Seek(uint32_t frameLow, uint32_t frameHigh) {
    const uint64_t frame = uint64_t(frameHigh) << 32 | frameLow;
    const uint64_t total = wave_.GetTotalFrames();
    good_ = frame < total;
    readPosition_ = std::min(frame, total) * wave_.GetBlockAlign();
    return good_;
}

void TBGenericWaveFileInputHandler::GetFileSize(uint32_t& framesLow, uint32_t& framesHigh) {
    const uint64_t total = wave_.GetTotalFrames();
    framesLow = uint32_t(total);
    framesHigh = uint32_t(total >> 32);
}

bool TBGenericWaveFileInputHandler::GetSettings(int32_t& sampleRate, int32_t& channels,
                                                std::vector<int32_t>& speakers, int32_t& reserved,
                                                int32_t& bytesPerFrame, int32_t* sixth) {
    speakers.clear();
    reserved = 0;
    // A rate that does not fit the signed field cannot be reported truthfully.
    if (wave_.GetSampleRate() > uint32_t(INT32_MAX)) return false;
    sampleRate = int32_t(wave_.GetSampleRate());
    channels = int32_t(wave_.GetChannels());
    bytesPerFrame = int32_t(wave_.GetBlockAlign());
    if (sixth != nullptr) *sixth = int32_t(wave_.GetSampleWidth());
    if (wave_.IsExtensible()) {
        const uint32_t mask = wave_.GetFormat().channelMask();
        for (int k = 0; k < kSpeakerBits; ++k)
            if (mask & (uint32_t(1) << k)) speakers.push_back(k + 1);
    }
    return true;
}

bool TBGenericWaveFileInputHandler::SetBlockLength(uint32_t frames) {
    if (frames == 0) return false;
    const uint64_t bytes = uint64_t(frames) * wave_.GetBlockAlign();
    const uint64_t samples = uint64_t(frames) * wave_.GetChannels();
    if (bytes > kMaxBlockBytes || samples > UINT32_MAX) return false;
    if (frames != blockLength_) {
        try {
            rawBuffer_.resize(size_t(bytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        blockLength_ = frames;
    }
    for (TBDatatypeConversionTool* tool : {int2float_.get(), float2int_.get(), int2int_.get()})
        if (tool != nullptr) tool->SetSampleCount(uint32_t(samples));
    return true;
}

uint32_t TBGenericWaveFileInputHandler::readBlock() {
    uint32_t frames = 0;
    if (wave_.ReadFrames(rawBuffer_.data(), readPosition_, blockLength_, frames)) {
        readPosition_ += uint64_t(frames) * wave_.GetBlockAlign();
    } else {
        good_ = false;
    }
    return frames;
}

uint32_t TBGenericWaveFileInputHandler::ReadBytes(uint8_t* destination) {
    framesRead_ = 0;
    if (!good_) return 0;
    const uint32_t frames = readBlock();
    if (frames == 0) {
        good_ = false;
        return 0;
    }
    const size_t bytes = size_t(frames) * wave_.GetBlockAlign();
    std::memcpy(destination, rawBuffer_.data(), bytes);
    framesRead_ = frames;
    framesDelivered_ += frames;
    return uint32_t(bytes);
}

template <typename Sample>
TBAudioSource& TBGenericWaveFileInputHandler::readInto(Sample* destination) {
    if (!good_) {
        framesRead_ = 0;  // a read that delivers nothing must not report the previous count
        return *this;
    }
    const size_t blockSamples = size_t(blockLength_) * wave_.GetChannels();
    const uint32_t frames = readBlock();
    framesRead_ = 0;
    if (frames == 0) {
        good_ = false;
        std::fill(destination, destination + blockSamples, Sample(0));
        return *this;
    }
    const size_t samples = size_t(frames) * wave_.GetChannels();
    TBSampleLayout layout;
    layout.isFloat = wave_.IsFloat();
    layout.bits = wave_.GetSampleWidth();
    layout.unsignedBytes = true;  // 8-bit WAV samples are unsigned with 128 as silence
    if (!TBSampleCodec::Decode(rawBuffer_.data(), destination, samples, layout, *int2float_)) {
        std::fill(destination, destination + blockSamples, Sample(0));
        good_ = false;
        return *this;
    }
    framesRead_ = frames;
    framesDelivered_ += frames;
    std::fill(destination + samples, destination + blockSamples, Sample(0));
    return *this;
}

TBAudioSource& TBGenericWaveFileInputHandler::operator>>(float* destination) { return readInto(destination); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(double* destination) { return readInto(destination); }

TBAudioSource& TBGenericWaveFileInputHandler::refuseRead() {
    framesRead_ = 0;
    good_ = false;
    return *this;
}

TBAudioSource& TBGenericWaveFileInputHandler::operator>>(int8_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(uint8_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(int16_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(uint16_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(int32_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(uint32_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(int64_t*) { return refuseRead(); }
TBAudioSource& TBGenericWaveFileInputHandler::operator>>(uint64_t*) { return refuseRead(); }

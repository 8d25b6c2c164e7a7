#include "tb_wave_output_handler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tb_sample_codec.h"

namespace {

constexpr const char* kConstructorMethod = "TBGenericWaveFileOutputHandler::TBGenericWaveFileOutputHandler()";
constexpr int kSpeakerBits = 18;  // channel-mask positions defined for WAVE_FORMAT_EXTENSIBLE
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;
// RIFF sizes are 32-bit: the whole RIFF body, pad byte included, must stay below 4 GiB.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;

// The fixed tail of KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT (ksmedia.h) after the tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(uint8_t*& p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p += 2;
}
void put32(uint8_t*& p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}
void putId(uint8_t*& p, const char* id) {
    std::memcpy(p, id, 4);
    p += 4;
}

}  // namespace

TBGenericWaveFileOutputHandler::TBGenericWaveFileOutputHandler(const TBString& strFileIdentifier,
                                                               TBToolManager* toolManager)
    : fileName_(strFileIdentifier), toolManager_(toolManager) {
    TBDatatypeConversionToolInit init;  // WAV integers are little-endian
    if (toolManager_ != nullptr) float2int_ = toolManager_->RequestConversionTool(kTBConversionFloat2Int, init);
    if (!float2int_) throw TBException(kConstructorMethod, "requesting datatype conversion tool failed!");
    if (!file_.Open(fileName_, "wb"))
        throw TBFileException(kConstructorMethod, "file could not be opened for writing", fileName_);
}

TBGenericWaveFileOutputHandler::~TBGenericWaveFileOutputHandler() { Close(); }

uint32_t TBGenericWaveFileOutputHandler::fmtSize() const {
    if (extensible()) return 40;                          // WAVEFORMATEXTENSIBLE
    return sampleFormat_ == kTBSampleFormatFloat ? 18 : 16;  // WAVEFORMATEX / PCMWAVEFORMAT
}

bool TBGenericWaveFileOutputHandler::SetSettings(int32_t sampleRate, int32_t channels,
                                                 const std::vector<int32_t>& speakers, int32_t sampleFormat,
                                                 int32_t bitsPerSample) {
    if (closed_ || headerWritten_ || sampleRate <= 0 || channels <= 0 || channels > 0xFFFF) return false;
    const bool integer = sampleFormat == kTBSampleFormatInteger &&
                         (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    const bool floating = sampleFormat == kTBSampleFormatFloat && (bitsPerSample == 32 || bitsPerSample == 64);
    if (!integer && !floating) return false;
    const uint64_t align = uint64_t(channels) * uint64_t(bitsPerSample / 8);
    if (align > 0xFFFF) return false;  // the block align field is 16 bits
    uint32_t mask = 0;
    if (speakers.empty()) {
        mask = channels >= kSpeakerBits ? (uint32_t(1) << kSpeakerBits) - 1 : (uint32_t(1) << channels) - 1;
        if (channels > kSpeakerBits) mask = 0;  // more channels than named positions: none named
    } else {
        if (speakers.size() != size_t(channels)) return false;
        int previous = 0;
        for (int32_t s : speakers) {
            if (s <= previous || s > kSpeakerBits) return false;
            mask |= uint32_t(1) << (s - 1);
            previous = s;
        }
    }
    sampleRate_ = uint32_t(sampleRate);
    channels_ = uint32_t(channels);
    channelMask_ = mask;
    sampleFormat_ = sampleFormat;
    bits_ = uint32_t(bitsPerSample);
    blockAlign_ = uint32_t(align);
    speakers_ = speakers;
    if (!ensureBuffer()) {
        blockAlign_ = 0;
        return false;
    }
    return true;
}

bool TBGenericWaveFileOutputHandler::GetSettings(int32_t& sampleRate, int32_t& channels,
                                                 std::vector<int32_t>& speakers, int32_t& reserved,
                                                 int32_t& bytesPerFrame, int32_t* sixth) {
    speakers.clear();
    reserved = 0;
    if (!configured()) return false;
    sampleRate = int32_t(sampleRate_);
    channels = int32_t(channels_);
    bytesPerFrame = int32_t(blockAlign_);
    if (sixth != nullptr) *sixth = int32_t(bits_);
    if (extensible())
        for (int k = 0; k < kSpeakerBits; ++k)
            if (channelMask_ & (uint32_t(1) << k)) speakers.push_back(k + 1);
    return true;
}

bool TBGenericWaveFileOutputHandler::ensureBuffer() {
    const uint64_t bytes = uint64_t(blockLength_) * blockAlign_;
    if (bytes > kMaxBlockBytes) return false;
    try {
        buffer_.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    float2int_->SetSampleCount(uint32_t(uint64_t(blockLength_) * channels_));
    return true;
}

bool TBGenericWaveFileOutputHandler::SetBlockLength(uint32_t frames) {
    if (frames == 0) return false;
    const uint32_t previous = blockLength_;
    blockLength_ = frames;
    if (configured() && !ensureBuffer()) {
        blockLength_ = previous;
        return false;
    }
    return true;
}

bool TBGenericWaveFileOutputHandler::writeHeader() {
    uint8_t header[12 + 8 + 40 + 12 + 8];
    uint8_t* p = header;
    putId(p, "RIFF");
    put32(p, 0);  // patched at Close()
    putId(p, "WAVE");
    putId(p, "fmt ");
    put32(p, fmtSize());
    const uint32_t tag = sampleFormat_ == kTBSampleFormatFloat ? 3 : 1;
    put16(p, extensible() ? 0xFFFE : tag);
    put16(p, channels_);
    put32(p, sampleRate_);
    put32(p, uint32_t(uint64_t(sampleRate_) * blockAlign_));
    put16(p, blockAlign_);
    put16(p, bits_);
    if (fmtSize() >= 18) put16(p, extensible() ? 22 : 0);
    if (extensible()) {
        put16(p, bits_);  // valid bits: every bit of the container carries signal
        put32(p, channelMask_);
        put16(p, tag);
        std::memcpy(p, kSubFormatTail, sizeof kSubFormatTail);
        p += sizeof kSubFormatTail;
    }
    if (hasFact()) {
        putId(p, "fact");
        put32(p, 4);
        put32(p, 0);  // patched at Close()
    }
    putId(p, "data");
    put32(p, 0);  // patched at Close()
    headerWritten_ = true;
    return file_.Write(header, size_t(p - header));
}

TBAudioDrain& TBGenericWaveFileOutputHandler::operator<<(const float* source) {
    Write(source, blockLength_);
    return *this;
}

bool TBGenericWaveFileOutputHandler::Write(const float* source, uint32_t frames) {
    if (!good_ || !configured()) {
        good_ = false;
        return false;
    }
    if (!headerWritten_ && !writeHeader()) {
        good_ = false;
        return false;
    }
    // Refuse what would push the RIFF size past 32 bits instead of wrapping it.
    const uint64_t room = (kMaxRiffSize - (headerSize() - 8) - 1 - dataBytes_) / blockAlign_;
    const uint32_t accepted = uint32_t(std::min<uint64_t>(frames, room));
    const uint32_t sampleBytes = bits_ / 8;
    for (uint32_t done = 0; done < accepted;) {
        const uint32_t n = std::min(accepted - done, blockLength_);
        const size_t samples = size_t(n) * channels_;
        const float* in = source + size_t(done) * channels_;
        uint8_t* out = buffer_.data();
        TBSampleLayout layout;
        layout.isFloat = sampleFormat_ == kTBSampleFormatFloat;
        layout.bits = bits_;
        layout.unsignedBytes = true;  // 8-bit WAV samples are unsigned with 128 as silence
        TBSampleCodec::Encode(in, out, samples, layout, *float2int_);
        if (!file_.Write(out, samples * sampleBytes)) {
            good_ = false;
            return false;
        }
        dataBytes_ += uint64_t(samples) * sampleBytes;
        framesWritten_ += n;
        done += n;
    }
    if (accepted < frames) good_ = false;
    return accepted == frames;
}

bool TBGenericWaveFileOutputHandler::Close() {
    if (closed_) return closeResult_;
    closed_ = true;
    bool ok = good_ && configured();
    if (configured()) {
        if (!headerWritten_) ok = writeHeader() && ok;
        if (dataBytes_ & 1) {
            const uint8_t pad = 0;
            ok = file_.Write(&pad, 1) && ok;
        }
        uint8_t field[4];
        uint8_t* p = field;
        put32(p, uint32_t(headerSize() - 8 + dataBytes_ + (dataBytes_ & 1)));
        ok = file_.WriteAt(4, field, 4) && ok;
        p = field;
        put32(p, uint32_t(dataBytes_));
        ok = file_.WriteAt(headerSize() - 4, field, 4) && ok;
        if (hasFact()) {
            p = field;
            put32(p, uint32_t(std::min<uint64_t>(framesWritten_, 0xFFFFFFFFu)));
            ok = file_.WriteAt(12 + 8 + fmtSize() + 8, field, 4) && ok;
        }
    }
    ok = file_.Close() && ok;
    good_ = false;
    closeResult_ = ok;
    return ok;
}

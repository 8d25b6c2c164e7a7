#include "tb_wave_file.h"

#include <algorithm>
#include <cstring>

namespace {

// KSDATAFORMAT_SUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_IEEE_FLOAT (ksmedia.h) as stored:
// the format tag in the first two bytes, then the fixed GUID tail.
constexpr uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t kSubFormatFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The smallest "fmt " body holding the bits per sample is 16 bytes; 14 bytes
// (WAVEFORMAT) is accepted here and then fails the non-zero checks.
constexpr uint32_t kMinFormatSize = 14;
// WAVEFORMATEXTENSIBLE carries 22 bytes after the 18-byte WAVEFORMATEX.
constexpr uint16_t kExtensibleExtensionSize = 22;

}  // namespace

bool TBWaveFile::fail(const char* reason) {
    lastError_ = reason;
    Close();
    return false;
}

void TBWaveFile::Close() {
    iff_.Close();
    data_ = nullptr;
    open_ = false;
}

bool TBWaveFile::Open(const TBString& fileName) {
    Close();
    format_ = FormatRecord();
    lastError_.clear();
    if (!iff_.Open(fileName)) return fail("the file cannot be opened or is not a RIFF file");
    if (iff_.FindChunk("RIFF") == nullptr) return fail("no \"RIFF\" chunk");
    const TBIFFChunk* fmt = iff_.FindChunk("fmt ");
    data_ = iff_.FindChunk("data");
    if (fmt == nullptr) return fail("no \"fmt \" chunk");
    if (data_ == nullptr) return fail("no \"data\" chunk");
    if (fmt->GetSize() < kMinFormatSize || fmt->GetSize() > FormatRecord::kCapacity)
        return fail("the \"fmt \" chunk size is outside 14..296 bytes");
    size_t got = 0;
    if (!iff_.ReadChunkAt(*fmt, format_.bytes.data(), 0, fmt->GetSize(), got) || got != fmt->GetSize())
        return fail("the \"fmt \" chunk is cut short");

    const uint16_t tag = format_.formatTag();
    bool isFloat = tag == kTBWaveFormatIeeeFloat;
    if (tag == kTBWaveFormatExtensible) {
        if (format_.extensionSize() < kExtensibleExtensionSize)
            return fail("the extensible format is shorter than 22 extension bytes");
        if (std::memcmp(format_.subFormat(), kSubFormatFloat, 16) == 0) {
            isFloat = true;
        } else if (std::memcmp(format_.subFormat(), kSubFormatPcm, 16) != 0) {
            return fail("the extensible sub-format is neither PCM nor IEEE float");
        }
    } else if (tag != kTBWaveFormatPcm && tag != kTBWaveFormatIeeeFloat) {
        return fail("the format tag is not PCM (1), IEEE float (3) or extensible (0xFFFE)");
    }

    const uint32_t align = format_.blockAlign();
    const uint32_t channels = format_.channels();
    const uint32_t bits = format_.bitsPerSample();
    if (align == 0 || channels == 0 || bits == 0 || format_.sampleRate() == 0)
        return fail("block align, channel count, bits per sample or sample rate is zero");
    // Exact: a frame must be its samples packed without padding, or the samples
    // would be read out of step with the frames.
    if (uint64_t(align) * 8 != uint64_t(bits) * channels)
        return fail("the block align does not match channels times bits per sample");
    const bool widthOk = isFloat ? (bits == 32 || bits == 64)
                                 : (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64);
    if (!widthOk) return fail("the sample width is not supported");

    const uint32_t sampleBytes = align / channels;
    // A data chunk cut short by a truncated transfer is read up to its last whole frame;
    // a complete one must hold whole samples. On a sequential stream the real length shows
    // only at its end, and a chunk of unknown size runs to that end.
    const bool cutShort = data_->GetAvailableBodySize() < int64_t(data_->GetSize());
    if (!cutShort && !iff_.IsSequential() && data_->GetSize() % sampleBytes != 0)
        return fail("the data size is not a multiple of the sample size");
    dataSize_ = data_->GetEnd() == TBIFF::kUnknownSize
                    ? uint64_t(data_->GetAvailableBodySize())
                    : std::min<uint64_t>(data_->GetSize(), uint64_t(data_->GetAvailableBodySize()));

    float_ = isFloat;
    sampleWidth_ = align * 8 / channels;
    blockAlign_ = align;
    channels_ = channels;
    sampleRate_ = format_.sampleRate();
    totalSamples_ = dataSize_ / sampleBytes;
    totalFrames_ = dataSize_ / align;
    duration_ = double(totalFrames_) / double(sampleRate_);
    open_ = true;
    return true;
}

bool TBWaveFile::ReadFrames(void* destination, uint64_t byteOffset, uint32_t frames, uint32_t& framesRead) {
    framesRead = 0;
    const uint64_t readable = uint64_t(totalFrames_) * blockAlign_;
    if (!open_ || byteOffset >= readable) return false;
    // Whole frames of the declared data only: never the pad byte, what follows the
    // chunk, or a trailing partial frame.
    const uint64_t wanted = std::min<uint64_t>(uint64_t(frames) * blockAlign_, readable - byteOffset);
    size_t got = 0;
    const bool ok = iff_.ReadChunkAt(*data_, destination, int64_t(byteOffset), size_t(wanted), got);
    framesRead = uint32_t(got / blockAlign_);
    return ok && got % blockAlign_ == 0;
}

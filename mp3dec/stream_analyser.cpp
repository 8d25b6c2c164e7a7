#include "stream_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace velmora {
namespace {

// Largest free-format frame searched for: Layer III at 640 kbit/s and 8000 Hz is 5761 bytes
// (MPEG-2.5 coefficient 72) plus padding.
constexpr uint32_t kMaxFreeFormatFrame = 5762;

constexpr int32_t clampToInt32(int64_t v) {
    return v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
           : v < 0                                 ? 0
                                                   : int32_t(v);
}

bool holds(uint32_t length, uint64_t offset, uint64_t count) { return offset + count <= length; }

}  // namespace

bool StreamAnalyser::findFirstHeader(const uint8_t* bytes, uint32_t length) {
    const uint32_t tag = id3v2TagBytes(bytes, length);
    if (tag >= length) return false;
    // A header whose successor lies beyond the bytes held cannot be confirmed; it is taken only
    // when no confirmed header follows, so a stray sync pattern before the stream does not win.
    bool haveUnconfirmed = false;
    l3::FrameHeader unconfirmed;
    uint32_t unconfirmedPos = 0;
    for (uint32_t pos = tag; pos + 4 <= length; ++pos) {
        l3::FrameHeader h;
        if (bytes[pos] != 0xFF || !parseStreamHeader(l3::readBigEndian32(bytes + pos), &h)) continue;
        if (h.frameBytes > 0) {
            // Confirm with the next header when it is held; a lone sync pattern in a tag or in
            // garbage would otherwise pass.
            const uint64_t next = uint64_t(pos) + uint32_t(h.frameBytes);
            if (!holds(length, next, 4)) {
                if (!haveUnconfirmed) {
                    haveUnconfirmed = true;
                    unconfirmed = h;
                    unconfirmedPos = pos;
                }
                continue;
            }
            l3::FrameHeader n;
            const uint32_t word = l3::readBigEndian32(bytes + next);
            if (!parseStreamHeader(word, &n) || (word & l3::kConstantFieldMask) != (h.word & l3::kConstantFieldMask))
                continue;
        } else {
            // Free format: the frame size is the distance to the next header of the same stream.
            const uint32_t last = std::min<uint64_t>(uint64_t(length) - 4, uint64_t(pos) + kMaxFreeFormatFrame);
            uint32_t next = 0;
            for (uint32_t q = pos + 4; q <= last && next == 0; ++q) {
                l3::FrameHeader n;
                const uint32_t word = l3::readBigEndian32(bytes + q);
                if (bytes[q] == 0xFF && parseStreamHeader(word, &n) && n.bitrateIndex == 0 &&
                    (word & l3::kConstantFieldMask) == (h.word & l3::kConstantFieldMask))
                    next = q;
            }
            if (next == 0) continue;
            h.bitrate = freeFormatBitrate(h, int32_t(next - pos));
            if (h.bitrate <= 0) continue;
        }
        header_ = h;
        start_ = pos;
        return true;
    }
    if (!haveUnconfirmed) return false;
    header_ = unconfirmed;
    start_ = unconfirmedPos;
    return true;
}

bool StreamAnalyser::readVbri(const uint8_t* bytes, uint32_t length) {
    // VBRI: 32 bytes behind the 4 header bytes; version, delay, quality, byte count, frame
    // count, then the table's entry count, scale, entry size and frames per entry (big-endian).
    const uint64_t at = uint64_t(start_) + 36;
    if (!holds(length, at, 26) || std::memcmp(bytes + at, "VBRI", 4) != 0) return false;
    if (readBigEndian16(bytes + at + 4) != 1) return false;
    info_.hasVbri = 1;
    streamBytes_ = l3::readBigEndian32(bytes + at + 10);
    frameCount_ = l3::readBigEndian32(bytes + at + 14);
    const uint32_t entries = readBigEndian16(bytes + at + 18);
    const uint32_t scale = readBigEndian16(bytes + at + 20);
    const uint32_t entryBytes = readBigEndian16(bytes + at + 22);
    vbriFramesPerEntry_ = readBigEndian16(bytes + at + 24);
    // A table that is empty, degenerate or not wholly held is ignored: seeking then falls back
    // to the bit rate.
    if (entries == 0 || scale == 0 || entryBytes < 1 || entryBytes > 4 || vbriFramesPerEntry_ == 0 ||
        !holds(length, at + 26, uint64_t(entries) * entryBytes))
        return true;
    try {
        vbriPositions_.resize(entries);
    } catch (const std::bad_alloc&) {
        vbriPositions_.clear();
        return true;
    }
    const uint8_t* p = bytes + at + 26;
    int64_t position = 0;
    for (uint32_t k = 0; k < entries; ++k, p += entryBytes) {
        vbriPositions_[k] = position;
        uint32_t entry = 0;
        for (uint32_t b = 0; b < entryBytes; ++b) entry = entry << 8 | p[b];
        position += int64_t(entry) * scale;  // at most 2^48 per entry, 2^64 would need 65536 of them
        position = std::min<int64_t>(position, int64_t(1) << 60);
    }
    info_.hasSeekTable = 1;
    return true;
}

void StreamAnalyser::readXing(const uint8_t* bytes, uint32_t length) {
    // The Xing header follows the side information (32, 17 or 9 bytes by version and channels)
    // behind the 4 header bytes.
    uint64_t at = uint64_t(start_) + 4 + uint32_t(header_.sideInfoBytes);
    if (!holds(length, at, 8)) return;
    if (std::memcmp(bytes + at, "Xing", 4) != 0 && std::memcmp(bytes + at, "Info", 4) != 0) return;
    info_.hasXing = 1;
    const uint32_t flags = l3::readBigEndian32(bytes + at + 4);
    at += 8;
    if (flags & 1u) {
        if (!holds(length, at, 4)) return;
        frameCount_ = l3::readBigEndian32(bytes + at);
        at += 4;
    }
    if (flags & 2u) {
        if (!holds(length, at, 4)) return;
        streamBytes_ = l3::readBigEndian32(bytes + at);
        at += 4;
    }
    if ((flags & 4u) && holds(length, at, 100)) {
        std::memcpy(toc_, bytes + at, 100);
        hasToc_ = true;
        info_.hasSeekTable = 1;
    }
}

int32_t StreamAnalyser::init(const uint8_t* bytes, uint32_t length, int64_t fileSize) {
    *this = StreamAnalyser();
    if (bytes == nullptr || length < 4 || !findFirstHeader(bytes, length)) return 0;
    info_.channels = header_.channels;
    info_.sampleRate = header_.sampleRate;
    info_.bitrate = header_.bitrate;
    if (!readVbri(bytes, length)) readXing(bytes, length);

    // 2^50 bytes keeps bytes * 8000 inside 64 bits for any file size a caller may claim.
    const int64_t available = fileSize > start_ ? std::min(fileSize - start_, int64_t(1) << 50) : 0;
    if (streamBytes_ <= 0)
        streamBytes_ = available;
    else if (available > 0)
        streamBytes_ = std::min(streamBytes_, available);  // a header claiming more than the file holds
    for (int64_t& p : vbriPositions_) p = std::min(p, streamBytes_);

    // 64-bit throughout: bytes * 8 overflows 32 bits from 512 MiB on.
    if (frameCount_ > 0) {
        const int64_t lengthMs = int64_t(frameCount_) * header_.samplesPerFrame() * 1000 / header_.sampleRate;
        info_.lengthMs = clampToInt32(lengthMs);
        if (lengthMs > 0 && streamBytes_ > 0) info_.bitrate = clampToInt32(streamBytes_ * 8000 / lengthMs);
    } else if (header_.bitrate > 0) {
        info_.lengthMs = clampToInt32(streamBytes_ * 8000 / header_.bitrate);
    }
    valid_ = true;
    return 1;
}

bool StreamAnalyser::information(StreamInfoRecord* out) const {
    if (!valid_ || out == nullptr) return false;
    *out = info_;
    return true;
}

int64_t StreamAnalyser::tableSeek(double percentage) const {
    const double b = double(streamBytes_);
    if (hasToc_) {
        const int i = std::min(int(percentage), 99);
        const double lo = toc_[i], hi = i < 99 ? toc_[i + 1] : 256.0;
        return int64_t((lo + (hi - lo) * (percentage - i)) / 256.0 * b);
    }
    const double frameMs = double(header_.samplesPerFrame()) * 1000.0 / header_.sampleRate;
    const double t = percentage / 100.0 * info_.lengthMs;
    const int64_t frame = int64_t(t / frameMs);
    const int64_t entries = int64_t(vbriPositions_.size());
    const int64_t m = std::min<int64_t>(frame / vbriFramesPerEntry_, entries);
    const double from = m < entries ? double(vbriPositions_[size_t(m)]) : b;
    const double to = m + 1 < entries ? double(vbriPositions_[size_t(m + 1)]) : b;
    const double past = std::clamp(double(frame - m * vbriFramesPerEntry_) / vbriFramesPerEntry_, 0.0, 1.0);
    return int64_t(from + (to - from) * past);
}

int64_t StreamAnalyser::seekOffset(float percentage) const {
    if (!valid_) return 0;
    const double p = std::isnan(percentage) ? 0.0 : std::clamp(double(percentage), 0.0, 100.0);
    int64_t offset = 0;
    if (streamBytes_ > 0) {
        if (hasToc_ || (!vbriPositions_.empty() && info_.lengthMs > 0)) {
            offset = tableSeek(p);
        } else if (info_.bitrate > 0 && info_.lengthMs > 0) {
            const double t = p / 100.0 * info_.lengthMs;
            offset = int64_t(t / 1000.0 * info_.bitrate / 8.0);
        } else {
            offset = int64_t(p / 100.0 * double(streamBytes_));
        }
    }
    return start_ + std::clamp<int64_t>(offset, 0, streamBytes_);
}

}  // namespace velmora

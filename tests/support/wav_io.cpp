/*
 * Writes and reads RIFF WAVE files for tests. writeWav turns each float sample into 8- to 32-bit
 * PCM or a 32- or 64-bit float, little-endian, builds a fmt chunk (optionally in the extensible
 * layout) and a data chunk in memory, and writes the file in one call. readWav loads the whole
 * file, walks its chunks to a fmt and then a data chunk, and converts PCM or float samples back to
 * floats. readRawPcm16 does the same for headerless 16-bit data.
 */
#include "wav_io.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vtest {
namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void put32(std::vector<uint8_t>& b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }
uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

int64_t quantise(double v, int bits) {
    // Rounds half up at a scale of 2 to the (bits - 1) and clips to the signed range: at 16 bits,
    // 1.0 becomes 32768 and is clipped to 32767, while -1.0 stays -32768.
    double scale = std::ldexp(1.0, bits - 1);
    double x = std::floor(v * scale + 0.5);
    if (x > scale - 1) x = scale - 1;
    if (x < -scale) x = -scale;
    return int64_t(x);
}

}  // namespace

bool writeWav(const std::string& path, const Audio& a, WavFormat fmt, bool extensible) {
    int bits = 16;
    bool isFloat = false;
    switch (fmt) {
        case WavFormat::Pcm8: bits = 8; break;
        case WavFormat::Pcm16: bits = 16; break;
        case WavFormat::Pcm24: bits = 24; break;
        case WavFormat::Pcm32: bits = 32; break;
        case WavFormat::Float32: bits = 32; isFloat = true; break;
        case WavFormat::Float64: bits = 64; isFloat = true; break;
    }
    const uint32_t bytesPer = uint32_t(bits / 8);
    const uint32_t align = bytesPer * uint32_t(a.channels);
    std::vector<uint8_t> data;
    data.reserve(a.samples.size() * bytesPer);
    for (float s : a.samples) {
        if (isFloat && bits == 32) {
            uint32_t u; std::memcpy(&u, &s, 4); put32(data, u);
        } else if (isFloat) {
            double d = s; uint64_t u; std::memcpy(&u, &d, 8); put32(data, uint32_t(u)); put32(data, uint32_t(u >> 32));
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned, so silence is stored as 128.
            data.push_back(uint8_t(quantise(s, 8) + 128));
        } else {
            int64_t q = quantise(s, bits);
            // Takes the low bits / 8 bytes of the two's-complement value, lowest first; 24 bits
            // use three bytes.
            for (int k = 0; k < bits / 8; ++k) data.push_back(uint8_t(uint64_t(q) >> (8 * k)));
        }
    }
    std::vector<uint8_t> fmtChunk;
    uint16_t tag = isFloat ? 3 : 1;
    // Tag 1 is PCM and 3 is float; the extensible layout puts 0xFFFE here and carries the real tag
    // in its subformat.
    put16(fmtChunk, extensible ? 0xFFFE : tag);
    put16(fmtChunk, uint32_t(a.channels));
    put32(fmtChunk, uint32_t(a.rate));
    // The byte rate is the rate times the frame size: 44100 Hz stereo at 16 bits gives 4 bytes per
    // frame and 176400 bytes per second.
    put32(fmtChunk, uint32_t(a.rate) * align);
    put16(fmtChunk, align);
    put16(fmtChunk, uint32_t(bits));
    if (extensible) {
        // The 22 extra bytes are the valid bits (2), the channel mask (4) and the 16-byte
        // subformat, made of the 2-byte tag followed by guidTail.
        put16(fmtChunk, 22);
        put16(fmtChunk, uint32_t(bits));
        // One mask bit per channel from bit 0; from 32 channels on, all bits are set, since
        // shifting 1u by 32 is undefined.
        put32(fmtChunk, a.channels >= 32 ? 0xFFFFFFFFu : ((1u << a.channels) - 1));
        static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        put16(fmtChunk, tag);
        fmtChunk.insert(fmtChunk.end(), guidTail, guidTail + 14);
    }
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // Covers "WAVE", both chunk headers of 8 bytes, both bodies and the pad byte an odd data size
    // needs.
    uint32_t riffSize = 4 + 8 + uint32_t(fmtChunk.size()) + 8 + uint32_t(data.size()) + (data.size() & 1);
    put32(file, riffSize);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(file, uint32_t(fmtChunk.size()));
    file.insert(file.end(), fmtChunk.begin(), fmtChunk.end());
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    // Chunks start on even offsets: 3 bytes of 8-bit mono get one zero byte after them.
    if (data.size() & 1) file.push_back(0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

bool readWav(const std::string& path, Audio& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> buf;
    uint8_t tmp[65536];
    size_t n;
    while ((n = std::fread(tmp, 1, sizeof tmp, f)) > 0) buf.insert(buf.end(), tmp, tmp + n);
    std::fclose(f);
    if (buf.size() < 12 || std::memcmp(buf.data(), "RIFF", 4) || std::memcmp(buf.data() + 8, "WAVE", 4)) return false;
    size_t pos = 12;
    int tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    while (pos + 8 <= buf.size()) {
        uint32_t size = get32(&buf[pos + 4]);
        size_t body = pos + 8;
        size_t avail = buf.size() - body;
        // The first 16 bytes of fmt hold the tag, channels, rate and, at offset 14, the bits per
        // sample; a later fmt chunk overwrites an earlier one.
        if (!std::memcmp(&buf[pos], "fmt ", 4) && size >= 16 && avail >= 16) {
            tag = int(get16(&buf[body]));
            channels = int(get16(&buf[body + 2]));
            rate = get32(&buf[body + 4]);
            bits = int(get16(&buf[body + 14]));
            // In the extensible layout the first two bytes of the subformat, at offset 24, give
            // the real tag.
            if (tag == 0xFFFE && size >= 40 && avail >= 40) tag = int(get16(&buf[body + 24]));
        } else if (!std::memcmp(&buf[pos], "data", 4)) {
            data = &buf[body];
            // Streamed output (ffmpeg to a pipe) may leave the size at 0 or 0xFFFFFFFF.
            dataSize = (size == 0 || size > avail) ? avail : size;
            break;
        }
        // Skips the body and the pad byte after an odd size; a size past the end stops the loop,
        // since pos + 8 then exceeds the buffer.
        pos = body + size + (size & 1);
    }
    // Only PCM (1) and float (3) are read; a fmt chunk placed after data is never seen, since the
    // walk stops at data.
    if (!data || channels <= 0 || (tag != 1 && tag != 3)) return false;
    const int bytesPer = bits / 8;
    if (bytesPer <= 0) return false;
    size_t count = dataSize / size_t(bytesPer);
    // A partial frame at the end is dropped.
    count -= count % size_t(channels);
    out.rate = int(rate);
    out.channels = channels;
    out.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * size_t(bytesPer);
        float v = 0.0f;
        if (tag == 3 && bits == 32) {
            std::memcpy(&v, p, 4);
        } else if (tag == 3 && bits == 64) {
            double d; std::memcpy(&d, p, 8); v = float(d);
        } else if (tag == 1 && bits == 8) {
            // Unsigned 8-bit: 0 gives -1.0 and 255 gives about 0.992.
            v = float((int(p[0]) - 128) / 128.0);
        } else if (tag == 1 && bits <= 32) {
            int64_t x = 0;
            for (int k = 0; k < bytesPer; ++k) x |= int64_t(p[k]) << (8 * k);
            // Shifting the sample's top bit up to bit 63 and back arithmetically extends the sign:
            // the 24-bit 0xFFFFFF becomes -1, which scales to -1 / 8388608.
            x <<= (64 - bits);
            x >>= (64 - bits);
            v = float(std::ldexp(double(x), -(bits - 1)));
        } else {
            // When this returns false, out already holds the new rate and channels and a partly
            // filled buffer.
            return false;
        }
        out.samples[i] = v;
    }
    return true;
}

bool readRawPcm16(const std::string& path, int channels, int rate, Audio& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> buf;
    uint8_t tmp[65536];
    size_t n;
    while ((n = std::fread(tmp, 1, sizeof tmp, f)) > 0) buf.insert(buf.end(), tmp, tmp + n);
    std::fclose(f);
    out.rate = rate;
    out.channels = channels;
    size_t count = buf.size() / 2;
    // channels must be positive, as it is a divisor; an odd last byte and a partial frame are
    // dropped.
    count -= count % size_t(channels);
    out.samples.resize(count);
    // Samples are read as little-endian signed values, and dividing by 32768 maps -32768 to
    // exactly -1.0.
    for (size_t i = 0; i < count; ++i) out.samples[i] = float(int16_t(get16(&buf[2 * i])) / 32768.0);
    return true;
}

}  // namespace vtest

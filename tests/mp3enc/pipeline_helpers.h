// Drives the encoder the way the engine does: granules of 576 sample frames on the ±32768
// scale, the frame's ancillary bytes with each of its granules, the delay's worth of zeros and a
// frame of padding after the signal, and zero-value calls until the end-of-stream code.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "mp3enc.h"
#include "signals.h"

namespace mp3test {

struct EncodeOptions {
    int rate = 44100;
    int channels = 2;
    int outputChannels = 0;      // 0: as channels
    bool crc = false;
    bool jointStereo = true;
    float bandwidth = 0.0f;
    int ancillaryBitRate = 0;
    int ancillaryMode = 0;
    bool generic = false;        // force the generic build
    bool padTail = true;         // feed the delay and a frame of zeros after the signal
};

struct EncodeResult {
    int status = 0;              // first failing code, 0 when all went well
    std::vector<uint8_t> bytes;
    std::vector<int32_t> frameSizes;  // from the frame lists
    int64_t granulesFed = 0;
    Mp3EncInfo info{};
    std::vector<int32_t> ancillaryLeft;  // caller's count after each frame's last granule
};

// Sets or clears the generic-build switch for the encoders opened while it lives.
class ForceGeneric {
public:
    explicit ForceGeneric(bool on) {
        if (on) setenv("VELMORA_MP3ENC_GENERIC", "1", 1);
        else unsetenv("VELMORA_MP3ENC_GENERIC");
    }
    ~ForceGeneric() { unsetenv("VELMORA_MP3ENC_GENERIC"); }
};

inline Mp3EncConfig makeConfig(const EncodeOptions& o) {
    Mp3EncConfig c;
    mp3encSetDefaults(&c);
    c.sampleRate = o.rate;
    c.bitRate = 192000;
    c.inputChannels = o.channels;
    c.outputChannels = o.outputChannels ? o.outputChannels : o.channels;
    c.bandwidth = o.bandwidth;
    c.jointStereo = o.jointStereo && c.outputChannels == 2;
    c.independentStereo = !o.jointStereo;
    c.crcProtection = o.crc;
    c.ancillaryBitRate = o.ancillaryBitRate;
    c.ancillaryMode = o.ancillaryMode;
    return c;
}

// packet(frame) gives the ancillary bytes of a frame (empty: none).
inline EncodeResult encodeAudio(const vtest::Audio& audio, const EncodeOptions& o,
                                const std::function<std::vector<uint8_t>(int64_t)>& packet = nullptr) {
    EncodeResult r;
    ForceGeneric force(o.generic);
    int32_t version = 0;
    mp3encInit(MP3ENC_API_VERSION, &version);
    const Mp3EncConfig c = makeConfig(o);
    Mp3EncHandle h = nullptr;
    r.status = mp3encOpen(&c, &h);
    if (r.status) return r;
    mp3encGetInfo(h, &r.info);
    std::vector<float> x(audio.samples.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] = audio.samples[i] * 32768.0f;
    if (o.padTail) {
        int64_t frames = audio.frames() + r.info.encoderDelay;
        frames = (frames + 1151) / 1152 * 1152;
        x.resize(size_t(frames * o.channels), 0.0f);
    }
    std::vector<uint8_t> out(8192);
    auto collect = [&](int32_t produced) {
        r.bytes.insert(r.bytes.end(), out.begin(), out.begin() + produced);
        const int32_t* list = mp3encGetFrameList(h);
        if (list)
            for (int i = 0; i < list[0]; ++i) r.frameSizes.push_back(list[1 + i]);
    };
    const size_t per = size_t(576 * o.channels);
    std::vector<uint8_t> anc;
    for (size_t pos = 0; pos < x.size(); pos += per) {
        const int64_t granule = int64_t(pos / per);
        if (granule % 2 == 0) anc = packet ? packet(granule / 2) : std::vector<uint8_t>();
        int32_t count = int32_t(anc.size());
        int32_t produced = 0;
        const int32_t values = int32_t(std::min(per, x.size() - pos));
        const int s = mp3encEncode(h, &x[pos], values, out.data(), int32_t(out.size()), &produced,
                                   anc.empty() ? nullptr : anc.data(), anc.empty() ? nullptr : &count, nullptr);
        if (s) {
            r.status = s;
            break;
        }
        if (granule % 2 == 1 && !anc.empty()) r.ancillaryLeft.push_back(count);
        collect(produced);
        ++r.granulesFed;
    }
    for (int guard = 0; r.status == 0 && guard < 1000; ++guard) {
        int32_t produced = 0;
        const int s = mp3encEncode(h, nullptr, 0, out.data(), int32_t(out.size()), &produced, nullptr, nullptr, nullptr);
        if (s == MP3ENC_END_OF_STREAM) break;
        if (s) {
            r.status = s;
            break;
        }
        collect(produced);
    }
    mp3encClose(h);
    return r;
}

}  // namespace mp3test

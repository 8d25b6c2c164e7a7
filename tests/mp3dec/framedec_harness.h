// Drives a FrameDecoder over a whole byte stream the way the decoder handle does: feed what
// fits, decode one frame per call, signal the end once every byte was taken, and collect what
// each call returned.
#pragma once
#include <stdint.h>

#include <cmath>
#include <vector>

#include "frame_decoder.h"

namespace framedec_test {

struct DecodeCall {
    uint32_t status = 0;
    uint32_t producedBytes = 0;
    std::vector<uint8_t> ancillary;
    velmora::FrameInfo info;
};

struct DecodeRun {
    std::vector<DecodeCall> calls;
    std::vector<float> pcm;             // every produced sample, interleaved
    std::vector<uint8_t> remaining;     // takeRemainingAncillary at the end
    int channels = 0;
    bool finished = false;              // reached "sync eof"
    size_t frames() const {
        size_t n = 0;
        for (const auto& c : calls) n += c.producedBytes > 0;
        return n;
    }
    size_t count(uint32_t status) const {
        size_t n = 0;
        for (const auto& c : calls) n += c.status == status;
        return n;
    }
};

inline DecodeRun decodeStream(const std::vector<uint8_t>& bytes, const velmora::FrameDecoderOptions& options = {},
                              size_t chunk = 4096) {
    DecodeRun run;
    velmora::FrameDecoder* dec = nullptr;
    if (velmora::createFrameDecoder(&dec, options) != 0) return run;
    size_t offset = 0;
    bool ended = false;
    std::vector<float> out(2 * 1152);
    std::vector<uint8_t> anc(velmora::FrameDecoder::ancillaryCapacity());
    // Each call either consumes input or decodes; a bound well above that catches a stuck loop.
    const size_t maxCalls = bytes.size() + 1000;
    for (size_t i = 0; i < maxCalls; ++i) {
        if (offset < bytes.size()) {
            const size_t n = std::min(chunk, bytes.size() - offset);
            offset += dec->feed(bytes.data() + offset, uint32_t(n));
        }
        if (offset == bytes.size() && !ended) {
            dec->endOfInput();
            ended = true;
        }
        DecodeCall call;
        uint32_t ancBytes = 0;
        call.status = dec->decodeFloat(out.data(), uint32_t(out.size() * 4), &call.producedBytes, anc.data(),
                                       &ancBytes, 0, 0, 0);
        call.ancillary.assign(anc.begin(), anc.begin() + ancBytes);
        call.info = dec->lastFrame();
        if (call.producedBytes) {
            run.channels = call.info.channels;
            run.pcm.insert(run.pcm.end(), out.begin(), out.begin() + call.producedBytes / 4);
        }
        run.calls.push_back(call);
        if (call.status == 0x81010004u) {
            run.finished = true;
            run.remaining.resize(velmora::FrameDecoder::ancillaryCapacity());
            run.remaining.resize(dec->takeRemainingAncillary(run.remaining.data(), uint32_t(run.remaining.size())));
            break;
        }
    }
    delete dec;
    return run;
}

// Float output rounded to 16 bits as a plain decoder's 16-bit output would be.
inline std::vector<int16_t> toPcm16(const std::vector<float>& pcm) {
    std::vector<int16_t> out(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        double v = std::floor(double(pcm[i]) * 32768.0 + 0.5);
        out[i] = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
    return out;
}

struct Pcm16Difference {
    size_t compared = 0;
    int maxAbs = 0;
    double rms = 0.0;
    size_t firstOverOne = size_t(-1);
};
// Compares over the common length from the first sample.
inline Pcm16Difference comparePcm16(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    Pcm16Difference d;
    d.compared = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < d.compared; ++i) {
        const int e = int(a[i]) - int(b[i]);
        const int m = e < 0 ? -e : e;
        if (m > d.maxAbs) d.maxAbs = m;
        if (m > 1 && d.firstOverOne == size_t(-1)) d.firstOverOne = i;
        sum += double(e) * e;
    }
    d.rms = d.compared ? std::sqrt(sum / double(d.compared)) : 0.0;
    return d;
}

}  // namespace framedec_test

// Runs the spatial analyser over six-channel test audio and keeps what the tests inspect.
#pragma once
#include <cstdint>
#include <vector>

#include "signals.h"
#include "spatial_analysis_probe.h"
#include "spatial_analyzer.h"
#include "spatial_packet.h"

namespace spatialtest {

constexpr int kEncoderDelay = 1201;

struct AnalysisRun {
    std::vector<float> downmix;                        // interleaved stereo, 16-bit scale
    std::vector<std::vector<uint8_t>> payloads;        // one per MP3 frame
    std::vector<velmora::SpatialFrameCues> frames;     // per analysis frame, undelayed
    int32_t delay = 0;
    int32_t lag = 0;
    bool ok = true;
};

// Input at full scale +-1.0 (multiplied by 32768 as the engine does); the length is cut to whole
// MP3 frames. refine = false: the packets carry the levels as first chosen (those of `frames`).
// aside = false: the refinement runs on the caller's thread instead of the analyser's worker.
inline AnalysisRun runAnalyser(const vtest::Audio& audio, int rate = 44100, bool equalise = true, bool refine = true,
                               bool aside = true) {
    AnalysisRun run;
    SpatialAnalyzer* a = bccencCreate();
    if (!a || !bccencInit(a, rate, 6, 2, kEncoderDelay, 0)) {
        bccencFree(a);
        run.ok = false;
        return run;
    }
    velmora::bccencSetEqualisation(a, equalise);
    velmora::bccencSetRefinement(a, refine);
    velmora::bccencSetRefinementAside(a, aside);
    run.delay = bccencDelay(a);
    run.lag = velmora::bccencCueLag(a);
    const int64_t frames = audio.frames() / 1152;
    std::vector<float> block(6 * 1152), mix(2 * 1152);
    uint8_t payload[1024];
    for (int64_t f = 0; f < frames; ++f) {
        for (int i = 0; i < 6 * 1152; ++i) block[size_t(i)] = audio.samples[size_t(f * 6 * 1152 + i)] * 32768.0f;
        int32_t bytes = 0, count = 0;
        if (!bccencProcessFrame(a, block.data(), int32_t(block.size()), payload, &bytes, mix.data(), &count)) {
            run.ok = false;
            break;
        }
        run.payloads.emplace_back(payload, payload + bytes);
        run.downmix.insert(run.downmix.end(), mix.begin(), mix.begin() + count);
        for (int k = 0; k < 2; ++k) run.frames.push_back(*velmora::bccencLastFrameCues(a, k));
    }
    bccencFree(a);
    return run;
}

}  // namespace spatialtest

// Granule records made the way stage A makes them: each channel's time signal through the filter
// bank and the psychoacoustic model, the third granule analysed so that the model's history is
// filled. Samples are on the 16-bit scale.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "analysis_record.h"
#include "filterbank.h"

namespace mp3test {

// sample(ch, n): sample n of channel ch, n = 0 .. kPsyLookback + 3 x 576 + 143.
inline std::unique_ptr<mp3::GranuleRecord> modelRecord(const std::function<float(int, int)>& sample,
                                                       int rate = 44100, int lastType = 0) {
    using namespace mp3;
    using namespace mp3::generic;
    auto r = std::make_unique<GranuleRecord>();
    auto config = std::make_unique<PsyConfig>();
    analysisConfigure(*config, rate, rate / 2.0f, 192000, 0);
    for (int ch = 0; ch < 2; ++ch) {
        auto state = std::make_unique<PsyChannelState>();
        analysisReset(*config, *state);
        PolyphaseState poly;
        polyanaReset(poly);
        SubbandBuffer sb{};
        std::vector<float> time(kPsyLookback + 3 * 576 + 144);
        for (size_t n = 0; n < time.size(); ++n) time[n] = sample(ch, int(n));
        ChannelAnalysis& a = r->channel[ch];
        for (int g = 0; g < 3; ++g) {
            polyanaProcess(poly, time.data() + kPsyLookback + 576 * g, 1, sb);
            a.blockType = g == 2 ? lastType : kBlockNormal;
            if (a.blockType == kBlockShort) {
                mdctShort(sb, a.spectrum);
            } else {
                mdctLong(sb, a.spectrum, a.blockType);
                aliasReduce(a.spectrum);
            }
            analyseChannel(*config, *state, time.data() + 576 * g, a);
        }
    }
    return r;
}

}  // namespace mp3test

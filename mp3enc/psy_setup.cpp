// Set-up of the psychoacoustic model from sample rate, bandwidth and audio bit rate.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis_record.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

// A full-scale sine gives a long granule (and a short window) about this much line energy; it
// plays at 96 dB SPL, which places the threshold in quiet.
constexpr double kFullScaleEnergy = 32768.0 * 32768.0;
constexpr double kFullScaleSpl = 96.0;
// E0 here and the loud-granule limit in the analysis act kModelEnergyScale higher (see psy_model.h).

void setupBlock(PsyBlockSetup& b, const PsyPartitionTable& t, int linesInBand, int totalLines, int totalBins,
                double e0) {
    b.table = &t;
    b.lines = std::clamp(linesInBand, 0, totalLines);
    b.bins = std::clamp(int(std::ceil(double(b.lines) * totalBins / totalLines)), 0, totalBins);
    b.partitions = 0;
    while (b.partitions < t.count && t.lineEdge[b.partitions] < b.lines) ++b.partitions;
    for (int p = 0; p < t.count; ++p) {
        b.quiet[p] = float(kFullScaleEnergy * std::pow(10.0, (t.quietDb[p] - kFullScaleSpl) / 10.0));
        b.minSnrDb[p] = t.minSnrDb[p];
        b.invLines[p] = 1.0f / float(t.lineEdge[p + 1] - t.lineEdge[p]);
    }
    b.e0 = float(e0 * kModelEnergyScale);
}

}  // namespace

void analysisConfigure(PsyConfig& c, int sampleRate, float bandwidth, int32_t audioRate, int32_t rateLimitMode) {
    std::memset(&c, 0, sizeof c);
    c.sampleRateIndex = sampleRate == 48000 ? 1 : 0;
    c.bandwidthLines = std::clamp(int(576.0 * 2.0 * bandwidth / sampleRate), 0, 576);
    const int16_t* lo = sfbLong(c.sampleRateIndex);
    const int16_t* sh = sfbShort(c.sampleRateIndex);
    while (c.codedBandsLong < kLongBands && lo[c.codedBandsLong] < c.bandwidthLines) ++c.codedBandsLong;
    while (c.codedBandsShort < kShortBands && sh[c.codedBandsShort] * 3 < c.bandwidthLines) ++c.codedBandsShort;

    // SNR parameters: the system's setting, and the two rate-limited sets.
    const double r = audioRate;
    double e0 = 1000.0;
    c.nmtDb = 8.0f;
    c.tmnDb = 29.0f;
    c.riseLimit = 3.0f;
    c.preEchoFloor = 0.001f;
    if (rateLimitMode) {
        e0 = 1e7;
        if (r < 144000) {
            c.nmtDb = 7.0f;
            c.tmnDb = 23.0f;
        } else {
            c.nmtDb = float(0.00013068182 * r - 11.818182);
            c.tmnDb = float(3.9772727e-5 * r + 17.272728);
            c.riseLimit = 2.0f;
            c.preEchoFloor = 0.0f;
        }
    }
    const bool is48 = c.sampleRateIndex == 1;
    setupBlock(c.longBlock, is48 ? kPsyTableLong48000 : kPsyTableLong44100, c.bandwidthLines, 576, 512, e0);
    setupBlock(c.shortBlock, is48 ? kPsyTableShort48000 : kPsyTableShort44100, c.bandwidthLines / 3, 192, 128, e0 / 9.0);
    psyFftSetup(c.fftLong);
    psyFftSetup(c.fftShort);
}

void analysisReset(const PsyConfig& c, PsyChannelState& s) {
    std::memset(&s, 0, sizeof s);
    // The decoder plays silence before the stream, so the stream's first sound is coded like an
    // attack after silence: the pre-echo memory starts at the thresholds in quiet.
    for (int p = 0; p < kMaxPartitions; ++p) {
        s.remembered[p] = p < c.longBlock.partitions ? c.longBlock.quiet[p] : 1e20f;
        s.previousLong[p] = s.remembered[p];
        s.rememberedShort[p] = p < c.shortBlock.partitions ? c.shortBlock.quiet[p] : 1e20f;
    }
}

}  // namespace mp3::VELMORA_MP3_BUILD

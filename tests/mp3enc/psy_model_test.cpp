// The psychoacoustic model: its FFT against a plain DFT, tonality of tones and noise, the
// transient boost, pre-echo control after start and stop blocks, and thresholds that stay at or
// above the threshold in quiet.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "analysis_record.h"
#include "filterbank.h"
#include "sfb_tables.h"
#include "signals.h"

namespace {

using namespace mp3;
using namespace mp3::generic;

template <int N>
void checkFft() {
    auto t = std::make_unique<PsyFftTables<N>>();
    psyFftSetup(*t);
    vtest::Rng rng(N);
    std::vector<float> x(N);
    for (float& v : x) v = float(rng.gaussian() * 1000.0);
    std::vector<float> re(N / 2), im(N / 2);
    psyFft(*t, x.data(), re.data(), im.data());
    double worst = 0.0, scale = 0.0;
    for (int k = 0; k < N / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < N; ++n) {
            const double w = std::pow(std::sin((n + 0.5) * M_PI / N), 2.0);
            sum += w * x[size_t(n)] * std::polar(1.0, -2.0 * M_PI * k * n / N);
        }
        worst = std::max(worst, std::abs(sum - std::complex<double>(re[size_t(k)], im[size_t(k)])));
        scale = std::max(scale, std::abs(sum));
    }
    EXPECT_LT(worst, 1e-5 * scale) << N << " points";
}

TEST(PsyFft, MatchesAPlainDftWithTheSinSquaredWindow) {
    checkFft<1024>();
    checkFft<256>();
}

// Runs `granules` granules of a mono signal through filter bank and model with the given block
// types; returns the analysis of the last one.
struct ModelRun {
    std::unique_ptr<PsyConfig> config = std::make_unique<PsyConfig>();
    std::unique_ptr<PsyChannelState> state = std::make_unique<PsyChannelState>();
    PolyphaseState poly{};
    SubbandBuffer sb{};
    ChannelAnalysis a{};
    explicit ModelRun(int rate = 44100) {
        analysisConfigure(*config, rate, 20000.0f, 192000, 0);
        analysisReset(*config, *state);
        polyanaReset(poly);
    }
    // time: kPsyLookback + 720 samples of history, as the pipeline keeps it.
    void granule(const float* time, int blockType) {
        polyanaProcess(poly, time + kPsyLookback, 1, sb);
        a.blockType = blockType;
        if (blockType == kBlockShort) {
            mdctShort(sb, a.spectrum);
        } else {
            mdctLong(sb, a.spectrum, blockType);
            aliasReduce(a.spectrum);
        }
        analyseChannel(*config, *state, time, a);
    }
};

std::vector<float> signal(int64_t n, double toneHz, double toneAmp, double noiseAmp, uint64_t seed) {
    vtest::Rng rng(seed);
    std::vector<float> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        x[size_t(i)] = float(toneAmp * std::sin(2.0 * M_PI * toneHz * double(i) / 44100.0) + noiseAmp * rng.gaussian());
    return x;
}

// The band of 1 kHz at 44100 Hz (lines 24..29 of 38.3 Hz).
constexpr int kToneBand = 6;

// A tone is masked far less than noise of the same energy: its band's signal-to-mask ratio is
// at least the 29 dB a tonal masker asks for, noise gets about the 8 dB noise masks noise with.
TEST(PsyModel, TonesNeedMoreSignalToMaskThanNoise) {
    double smr[2];
    for (int kind = 0; kind < 2; ++kind) {
        ModelRun m;
        const auto x = kind == 0 ? signal(576 * 12, 1000.0, 8000.0, 0.0, 1) : signal(576 * 12, 0.0, 0.0, 2000.0, 1);
        for (int g = 0; g < 8; ++g) m.granule(x.data() + 576 * g, kBlockNormal);
        smr[kind] = 10.0 * std::log10(m.a.energy[kToneBand] / m.a.threshold[kToneBand]);
    }
    EXPECT_GT(smr[0], 29.0);
    EXPECT_LT(smr[1], 20.0);
    EXPECT_GT(smr[1], 0.0);
}

// A click after quiet noise: the click granule's thresholds may rise to three times the
// previous granule's (pre-echo control), far less than the click's energy would allow.
TEST(PsyModel, ThresholdsRiseAtMostThreeTimesIntoAClick) {
    auto quiet = signal(576 * 14, 0.0, 0.0, 300.0, 5);
    auto clicked = quiet;
    for (int i = 0; i < 40; ++i) clicked[size_t(576 * 9 + 300 + i)] += float(20000.0 * std::exp(-i / 8.0));
    ChannelAnalysis at[2];
    for (int run = 0; run < 2; ++run) {
        ModelRun m;
        const auto& x = run == 0 ? quiet : clicked;
        // Granule 8 is the first whose analysis sees the click.
        for (int g = 0; g < 9; ++g) m.granule(x.data() + 576 * g, kBlockNormal);
        at[run] = m.a;
    }
    int limited = 0;
    for (int b = 0; b < at[0].codedBands; ++b) {
        EXPECT_LE(at[1].threshold[b], 4.5f * at[0].threshold[b] + at[1].quiet[b]) << "band " << b;
        limited += at[1].energy[b] > 10.0f * at[0].energy[b];
    }
    EXPECT_GT(limited, 10);  // the click is far louder than the noise in most bands
}

// A short sequence inherits the thresholds of the long granule before it: a burst that begins
// in the first short window is coded far more finely after silence than after loud noise.
TEST(PsyModel, AShortSequenceStartsFromTheThresholdsBeforeIt) {
    const int64_t n = 576 * 8 + kPsyLookback + 720;
    const auto loud = signal(n, 0.0, 0.0, 3000.0, 7);
    const auto burst = signal(n, 0.0, 0.0, 6000.0, 8);
    float first[2] = {0.0f, 0.0f};
    for (int run = 0; run < 2; ++run) {
        std::vector<float> x(size_t(n), 0.0f);
        const int64_t onset = 576 * 6 + kPsyLookback - 96;  // inside the short granule's first window
        for (int64_t i = 0; i < n; ++i) x[size_t(i)] = i >= onset ? burst[size_t(i)] : run == 0 ? 0.0f : loud[size_t(i)];
        ModelRun m;
        const int types[] = {0, 0, 0, 0, 0, 1, 2};
        for (int g = 0; g < 7; ++g) m.granule(x.data() + 576 * g, types[g]);
        for (int b = 0; b < m.a.codedBands; ++b) first[run] += m.a.threshold[b * 3];
    }
    EXPECT_LT(10 * std::log10(first[0] / first[1]), -10.0);
}

TEST(PsyModel, StopBlocksForgetAndThresholdsNeverFallBelowQuiet) {
    // Granule g reads kPsyLookback + 720 samples from 576 g on: 13 granules need 576 x 12 more.
    const auto x = signal(576 * 12 + kPsyLookback + 720, 3000.0, 12000.0, 500.0, 3);
    ModelRun m;
    const int types[] = {0, 0, 0, 1, 2, 3, 0, 0, 1, 2, 2, 3, 0};
    for (int g = 0; g < 13; ++g) {
        m.granule(x.data() + 576 * g, types[g]);
        for (int i = 0; i < m.a.bandCount; ++i) {
            ASSERT_GE(m.a.threshold[i], m.a.quiet[i] * 0.9999f) << "granule " << g << " index " << i;
            ASSERT_TRUE(std::isfinite(m.a.pe[i]));
        }
        EXPECT_GT(m.a.peTotal, 0.0f) << "granule " << g;
    }
}

// A short window in the quiet before an onset (a later part of the transient measure, up to the
// next granule's first window, 20 dB over the window's loudest part) may be coded 5 dB below the
// threshold in quiet; the window that holds the onset, and every window without one after it,
// keep the threshold in quiet as their floor. Room tone at about -72 dBFS lies under that
// threshold in most bands, so the floor shows in each window's least threshold-to-quiet ratio.
TEST(PsyModel, WindowsBeforeAnOnsetGoBelowTheThresholdInQuiet) {
    struct Case {
        int offset;         // onset, samples into granule 6's window; none past its end
        bool lowered[3];    // which short windows lie before it
    };
    const Case cases[] = {{980, {true, true, true}},     // part 10: after all three windows
                          {790, {true, true, false}},    // part 8: inside the last window
                          {650, {true, false, false}},   // part 6: inside the last two
                          {500, {false, false, false}},  // part 5: inside the first two
                          {4000, {false, false, false}}};
    const int64_t n = 576 * 7 + kPsyLookback + 720;
    const int64_t windowStart = 576 * 6 - 64;
    for (const Case& c : cases) {
        const auto tone = signal(n, 0.0, 0.0, 8.0, 31);
        const auto attack = signal(n, 0.0, 0.0, 3000.0, 32);
        std::vector<float> x(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) x[size_t(i)] = i < windowStart + c.offset ? tone[size_t(i)] : attack[size_t(i)];
        ModelRun m;
        const int types[] = {0, 0, 0, 0, 0, 1, 2};
        for (int g = 0; g < 7; ++g) m.granule(x.data() + 576 * g, types[g]);
        for (int w = 0; w < 3; ++w) {
            float least = 1e30f;
            for (int b = 0; b < m.a.codedBands; ++b) least = std::min(least, m.a.threshold[b * 3 + w] / m.a.quiet[b * 3 + w]);
            if (c.lowered[w]) {
                EXPECT_NEAR(least, 0.316f, 0.002f) << "onset at " << c.offset << ", window " << w;
            } else {
                EXPECT_GE(least, 0.9999f) << "onset at " << c.offset << ", window " << w;
            }
        }
    }
}

// The window's onset measure: a part far louder than the quietest part before it marks the
// granule (its noise would lie unmasked before the onset) and tells where in the window it lies;
// a steady level, a moderate rise, a decay and anything below about -60 dBFS do not.
TEST(PsyModel, MarksWindowsWithAnOnsetAfterAQuietPart) {
    struct Case {
        double before, after;
        int offset;  // onset, samples into granule 5's window
        int part;    // the window's 96-sample part that holds it, -1 none
    };
    const Case cases[] = {{0.0, 3000.0, 720, 7},     {100.0, 3000.0, 720, 7}, {0.0, 3000.0, 240, 2},
                          {1500.0, 3000.0, 764, -1}, {3000.0, 3000.0, 764, -1}, {3000.0, 0.0, 764, -1},
                          {3.0, 20.0, 764, -1}};
    const int64_t n = 576 * 6 + kPsyLookback + 720;
    // Granule 5's window spans samples 576 x 5 - 64 .. 576 x 5 + 1088 of the history.
    const int64_t windowStart = 576 * 5 - 64;
    for (const Case& c : cases) {
        const auto noise = signal(n, 0.0, 0.0, 1.0, 21);
        std::vector<float> x(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            x[size_t(i)] = float(noise[size_t(i)] * (i < windowStart + c.offset ? c.before : c.after));
        ModelRun m;
        for (int g = 0; g < 6; ++g) m.granule(x.data() + 576 * g, kBlockNormal);
        const bool marked = m.a.onsetContrast > 100.0f;
        EXPECT_EQ(marked, c.part >= 0) << c.before << " -> " << c.after << ": " << m.a.onsetContrast;
        if (marked) {
            EXPECT_EQ(m.a.onsetPart, c.part) << c.before << " -> " << c.after << " at " << c.offset;
        }
    }
}

// The next window's first half is this window's second, so the onset the next window will find
// early is known one granule ahead: the prediction must be what the next window then finds, in
// whatever part the onset lies, and after a short window (whose successor may be a stop window,
// blind to its first two parts) only from the next window's part 2 on.
TEST(PsyModel, TellsWhereTheNextWindowFindsItsOnset) {
    struct Case {
        int offset;     // onset, samples into granule 5's window
        int blockType;  // granule 5's type
        int next;       // the part of granule 6's window that holds the onset, -1 none
    };
    const Case cases[] = {{720, kBlockNormal, 1},  {880, kBlockNormal, 3},  {1050, kBlockNormal, 4},
                          {240, kBlockNormal, -1}, {640, kBlockNormal, -1}, {720, kBlockShort, -1},
                          {880, kBlockShort, 3},   {1050, kBlockShort, 4}};
    const int64_t n = 576 * 7 + kPsyLookback + 720;
    const int64_t windowStart = 576 * 5 - 64;
    for (const Case& c : cases) {
        const auto noise = signal(n, 0.0, 0.0, 1.0, 22);
        std::vector<float> x(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) x[size_t(i)] = float(noise[size_t(i)] * (i < windowStart + c.offset ? 10.0 : 3000.0));
        ModelRun m;
        for (int g = 0; g < 5; ++g) m.granule(x.data() + 576 * g, kBlockNormal);
        m.granule(x.data() + 576 * 5, c.blockType);
        EXPECT_EQ(m.a.nextOnsetPart, c.next) << c.offset << " type " << c.blockType;
        if (c.blockType != kBlockNormal) continue;
        m.granule(x.data() + 576 * 6, kBlockNormal);
        if (c.next >= 0) {
            EXPECT_EQ(m.a.onsetPart, c.next) << c.offset << ": the next window finds it where told";
        }
    }
}

// Lines above the bandwidth are cleared and carry no entropy.
TEST(PsyModel, NothingAboveTheBandwidth) {
    ModelRun m(48000);
    const auto x = signal(576 * 6, 0.0, 0.0, 3000.0, 9);
    for (int g = 0; g < 4; ++g) m.granule(x.data() + 576 * g, kBlockNormal);
    const int first = m.config->bandwidthLines;
    for (int k = first; k < 576; ++k) ASSERT_EQ(m.a.spectrum[k], 0.0f);
    for (int b = m.a.codedBands; b < kLongBands; ++b) EXPECT_EQ(m.a.pe[b], 0.0f);
}

}  // namespace

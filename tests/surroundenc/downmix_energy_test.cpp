/*
 * Checks the energy-preserving down-mix twice. Spectrum-level tests feed hand-made six-channel
 * spectra through one EnergyDownmix frame and compare the left output's band energy with a target
 * built from the channel band powers. Signal-level tests run the whole analyser and compare its
 * stereo down-mix sample by sample with the scaled, delay-compensated source. Between them they
 * cover matching where the gain cap stays clear, a surround that cancels L, centre and
 * single-channel pass-through, and the LFE's band limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "downmix.h"
#include "signals.h"
#include "spatial_cue_estimation.h"
#include "spatial_test_util.h"
#include "taper_window.h"

using namespace velmora;

namespace {

// Six channels of 513 zeroed bins, the size the taper-windowed 1024-point frame gives; tests fill
// only the channels they need.
struct Spectra {
    std::vector<float> re[6], im[6];
    Spectra() {
        for (int c = 0; c < 6; ++c) {
            re[c].assign(513, 0.0f);
            im[c].assign(513, 0.0f);
        }
    }
};

// Runs one down-mix frame on given spectra; returns per band (target, actual) of the left output.
struct BandEnergy {
    // target is the weighted sum of input band powers, actual the mean bin power of the output
    // band, gain the down-mix's left gain for that band.
    double target, actual, gain;
};
// Takes the spectra by non-const reference because process writes into them; afterwards
// re[0]/im[0] are read back as the left output.
std::vector<BandEnergy> downmixLeft(Spectra& s) {
    ErbPartition eq;
    makeEqualisationBands(44100, eq);
    float window[1024];
    makeTaperWindow(window);
    EnergyDownmix dm;
    EXPECT_TRUE(dm.init(eq, window));
    std::vector<float> power[6];
    const float* powers[6];
    float* re[6];
    float* im[6];
    for (int c = 0; c < 6; ++c) {
        power[c].resize(size_t(eq.count));
        bandPowers(s.re[c].data(), s.im[c].data(), eq, power[c].data());
        powers[c] = power[c].data();
        re[c] = s.re[c].data();
        im[c] = s.im[c].data();
    }
    RealFft1024 fft;
    float out0[576], out1[576];
    float* out[2] = {out0, out1};
    dm.process(re, im, powers, fft, out);
    std::vector<BandEnergy> e(size_t(eq.count));
    // Left-output weights for L, C, LFE and Ls, squared into a power target: with only L at power
    // P the target is 0.63² P ≈ 0.397 P.
    const float g[4] = {0.63f, 0.44f, 0.44f, 0.63f};
    const int ch[4] = {0, 2, 3, 4};
    for (int b = 0; b < eq.count; ++b) {
        double t = 0.0;
        for (int i = 0; i < 4; ++i) t += double(g[i]) * g[i] * power[ch[i]][size_t(b)];
        double a = 0.0;
        // Summing bins first(b) up to edges[b] and dividing by width(b) gives a per-bin mean,
        // comparable with bandPowers.
        for (int k = eq.first(b); k < eq.edges[b]; ++k) a += double(re[0][k]) * re[0][k] + double(im[0][k]) * im[0][k];
        e[size_t(b)] = {t, a / eq.width(b), dm.lastGains(0)[b]};
    }
    return e;
}

}  // namespace

TEST(DownmixEnergyTest, OutputEnergyMatchesTheTargetWhereverTheCapDoesNotApply) {
    vtest::Rng rng(3);
    // 10^0.3 ≈ 1.995, an amplitude gain of about +6 dB.
    const float kCap = float(std::pow(10.0, 0.3));
    // Ls = g(k) L with g sweeping from +1 through 0 to -0.8: from reinforcement to cancellation.
    Spectra s;
    for (int k = 1; k < 512; ++k) {
        s.re[0][size_t(k)] = float(1000.0 * rng.gaussian());
        s.im[0][size_t(k)] = float(1000.0 * rng.gaussian());
        // cos(πk/400) is 1 at k = 0, 0 at k = 200 and about -0.77 by k = 511.
        const float g = float(std::cos(M_PI * k / 400.0));
        s.re[4][size_t(k)] = g * s.re[0][size_t(k)];
        s.im[4][size_t(k)] = g * s.im[0][size_t(k)];
    }
    auto e = downmixLeft(s);
    int checked = 0;
    for (size_t b = 1; b + 1 < e.size(); ++b) {
        // A band is skipped when it or either neighbour reaches the cap.
        if (e[b - 1].gain >= kCap || e[b].gain >= kCap || e[b + 1].gain >= kCap) continue;
        ASSERT_NEAR(10.0 * std::log10(e[b].actual / e[b].target), 0.0, 0.5) << "band " << b;
        ++checked;
    }
    // Requiring more than 40 checked bands keeps the skipping from emptying the test.
    EXPECT_GT(checked, 40);
    for (const auto& x : e) EXPECT_LE(x.gain, kCap);
}

TEST(DownmixEnergyTest, CancellingSurroundIsCappedOrSilentWithoutNaN) {
    for (float g : {-1.0f, -0.9f}) {
        Spectra s;
        vtest::Rng rng(4);
        for (int k = 0; k < 513; ++k) {
            s.re[0][size_t(k)] = float(1000.0 * rng.gaussian());
            s.im[0][size_t(k)] = float(1000.0 * rng.gaussian());
            s.re[4][size_t(k)] = g * s.re[0][size_t(k)];
            s.im[4][size_t(k)] = g * s.im[0][size_t(k)];
        }
        auto e = downmixLeft(s);
        for (size_t b = 0; b < e.size(); ++b) {
            // With g = -1 the mix 0.63 L + 0.63 Ls is exactly zero, so every band needs the cap
            // and the output is exactly 0. With g = -0.9 the residual is 0.063 L, which even a
            // doubled gain leaves far below target.
            ASSERT_FLOAT_EQ(float(e[b].gain), float(std::pow(10.0, 0.3))) << g << " band " << b;
            ASSERT_FALSE(std::isnan(e[b].actual));
            if (g == -1.0f) ASSERT_EQ(e[b].actual, 0.0);
            else ASSERT_LT(e[b].actual, e[b].target);
        }
    }
}

namespace {
// Largest deviation of one down-mix channel from gain x the source, compensating the delay.
double deviation(const spatialtest::AnalysisRun& run, const vtest::Audio& in, int out, int channel, double gain) {
    double worst = 0.0;
    const int64_t frames = int64_t(run.downmix.size()) / 2;
    // The first 2048 frames after the delay are skipped so start-up transients do not count.
    for (int64_t n = run.delay + 2048; n < frames; ++n) {
        const double expect = gain * in.at(n - run.delay, channel) * 32768.0;
        worst = std::max(worst, std::fabs(run.downmix[size_t(2 * n + out)] - expect));
    }
    return worst;
}
}  // namespace

TEST(DownmixSignalTest, OnlyCentreGivesPointFourFourInBothOutputs) {
    vtest::Audio a = vtest::makeSilence(44100, 6, 1152 * 8);
    vtest::addNoise(a, 2, 0.2, 8);
    auto run = spatialtest::runAnalyser(a);
    ASSERT_TRUE(run.ok);
    EXPECT_LT(deviation(run, a, 0, 2, 0.44), 2.0);  // 16-bit scale: well below one part in 1000
    EXPECT_LT(deviation(run, a, 1, 2, 0.44), 2.0);
}

TEST(DownmixSignalTest, OneChannelPassesThroughAndReconstructs) {
    for (bool equalise : {true, false}) {
        vtest::Audio a = vtest::makeSilence(44100, 6, 1152 * 8);
        vtest::addSweep(a, 0, 30.0, 18000.0, 0.5);
        auto run = spatialtest::runAnalyser(a, 44100, equalise);
        ASSERT_TRUE(run.ok);
        EXPECT_LT(deviation(run, a, 0, 0, 0.63), 2.0) << equalise;
        // The right output must carry nothing of L, whether or not equalisation is on.
        EXPECT_LT(deviation(run, a, 1, 0, 0.0), 1e-3) << equalise;
    }
}

TEST(DownmixSignalTest, LfeAboveTheFirstCueBandNeverReachesTheDownmix) {
    vtest::Audio high = vtest::makeSilence(44100, 6, 1152 * 8);
    vtest::addSine(high, 3, 1000.0, 0.5);
    vtest::addNoise(high, 0, 0.001, 2);  // something in L so that the gains stay defined
    vtest::Audio low = vtest::makeSilence(44100, 6, 1152 * 8);
    vtest::addSine(low, 3, 60.0, 0.5);
    auto h = spatialtest::runAnalyser(high), l = spatialtest::runAnalyser(low);
    ASSERT_TRUE(h.ok && l.ok);
    double eh = 0.0, el = 0.0;
    const size_t from = 2 * 4096;
    for (size_t i = from; i < h.downmix.size(); i += 2) {
        // Left output minus 0.63 × the delayed L noise, so only LFE leakage remains.
        double noise = 0.63 * high.samples[size_t((i / 2 - size_t(h.delay)) * 6)] * 32768.0;
        eh += std::pow(h.downmix[i] - noise, 2);
        el += std::pow(l.downmix[i], 2);
    }
    const double n = double(h.downmix.size() - from) / 2;
    const double rmsLow = std::sqrt(el / n), rmsHigh = std::sqrt(eh / n);
    // A 0.5-amplitude sine has RMS 0.5/√2; at gain 0.44 this is about 5097 on the 16-bit scale.
    EXPECT_NEAR(rmsLow, 0.44 * 0.5 / std::sqrt(2.0) * 32768.0, 0.05 * rmsLow);
    EXPECT_LT(rmsHigh, 1e-3 * rmsLow);
}

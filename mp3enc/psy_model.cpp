// Psychoacoustic model: masking thresholds per scalefactor band from an FFT of the time signal
// and the MDCT spectrum of the filter bank, and the perceptual entropy per band.
//
// Long blocks, in order: 1024-point FFT with the sin^2 window, cut at the bandwidth;
// unpredictability of every bin from the two previous spectra (weight 1 - 7c); partition sums of
// energy and weighted energy; spreading, tonality = spread weighted / spread energy; partition
// energies of the MDCT lines, spread alike; a transient boost of the noise-masking offset from the
// twelve high-passed 96-sample energies around the window; SNR per partition from NMT, TMN and E0,
// at least the partition's minimum; threshold = spread MDCT energy x renormalisation x 10^(-snr/10);
// the loud-granule limit; the MDCT/FFT limit; pre-echo control against the previous granule's
// thresholds; the threshold in quiet; and the mapping onto the scalefactor bands.
// Short blocks run the same chain per window on 256-point FFTs, with a history-free tonality
// measure, thresholds held to the quietest part of the window, pre-echo control from window to
// window that starts from the long granule before the sequence, and a lower floor for windows in
// the quiet before an onset.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis_record.h"
#include "filterbank.h"
#include "sfb_tables.h"

namespace mp3::VELMORA_MP3_BUILD {
namespace {

constexpr float kNoMemory = 1e20f;
constexpr float kTmnCeilingDb = 60.0f;
// Loud-granule limit and cap, and the MDCT/FFT comparison, shifted by kModelEnergyScale (see
// psy_model.h): 5e8 and 1000 act as 5e8 x 1024 and 1000 x 1024 here, and an MDCT energy E of ours
// compares as E / 1024 with the unscaled FFT energy / 200.
constexpr float kLoudGranuleEnergy = 5e8f * kModelEnergyScale;
constexpr float kLoudGranuleCap = 1000.0f * kModelEnergyScale;
constexpr float kMdctFftRatio = 200.0f;
constexpr float kMdctCapRatio = 0.05f;
// Transient boost: sub-block energies of the high-passed time signal (the filter of block
// switching, y[n] = 0.7548 (x[n] - x[n-1]) + 0.5095 y[n-1]).
constexpr float kTransientA = 0.7548f, kTransientB = 0.5095f;
constexpr float kBoostRatio = 3.0f, kBoostFloor = 100000.0f;
// 96 high-passed samples of about 32 RMS (-60 dBFS): quieter sub-blocks start no onset. An onset
// is a rise of 20 dB over the quietest part before it.
constexpr float kOnsetFloor = 100000.0f;
constexpr float kOnsetRatio = 100.0f;
// How far a short window's thresholds drop for a quiet part before an attack in it: 15 dB, about
// the backward masking an attack gives the milliseconds before it.
constexpr float kLeastTemporalShare = 0.03f;
// How far below the threshold in quiet a short window may be coded when an onset follows it:
// 5 dB. A quiet stretch in long blocks is coded below that threshold wherever its granules have
// bits to spare (room tone at -72 dBFS about 5-8 dB below it); the short windows before an attack
// have none to spare, and held to the plain threshold their noise rose by as much over the
// 10 ms before each note.
constexpr float kQuietBeforeOnset = 0.316f;
// Where the transient filter reads in the model's time buffer: the 1152 samples the long MDCT
// window covers start 256 + 576 samples before the filter bank's granule (six new sub-blocks of
// 96 each granule, the window's second half).
constexpr int kTransientStart = kPsyLookback - 256;

// sin^2((i + 0.5) pi / 12): the long window's weight on each 96-sample sub-block.
constexpr float kSubBlockWeight[12] = {0.017037f, 0.146447f, 0.370590f, 0.629410f, 0.853553f, 0.982963f,
                                       0.982963f, 0.853553f, 0.629410f, 0.370590f, 0.146447f, 0.017037f};

struct PartitionWork {
    float eb[kMaxPartitions], cb[kMaxPartitions];          // FFT energy and weighted energy
    float spreadEn[kMaxPartitions], spreadCm[kMaxPartitions];
    float pbEn[kMaxPartitions], spreadMdct[kMaxPartitions];
    float pbThresh[kMaxPartitions];
};

void spread(const PsyPartitionTable& t, int n, const float* in, float* out) {
    const float* v = t.spread;
    for (int p = 0; p < n; ++p) {
        const int lo = t.spreadLo[p], hi = t.spreadHi[p];
        float sum = 0.0f;
        for (int i = lo; i < std::min(hi, n); ++i) sum += v[i - lo] * in[i];
        v += hi - lo;
        out[p] = sum;
    }
}

// History-free unpredictability: the spectral flatness (geometric over arithmetic mean) of the
// five bins around each bin; a tone's main lobe is far from flat, noise is close to it.
void flatnessMeasure(const float* e, int bins, float* c) {
    for (int k = 0; k < bins; ++k) {
        float prod = 1.0f, sum = 0.0f;
        int count = 0;
        for (int j = std::max(k - 2, 0); j <= std::min(k + 2, bins - 1); ++j) {
            const float v = e[j] + 1e-3f;
            prod *= std::sqrt(std::sqrt(v));  // product of fourth roots keeps the range
            sum += v;
            ++count;
        }
        const float geo = std::pow(prod, 4.0f / float(count));
        c[k] = std::min(geo / (sum / float(count)), 1.0f);
    }
}

// SNR per partition, threshold, loud-granule and MDCT/FFT limits (steps 7 to 10).
void thresholds(const PsyConfig& cfg, const PsyBlockSetup& b, PartitionWork& w, float boostDb, float bandEnergy) {
    const int n = b.partitions;
    const PsyPartitionTable& t = *b.table;
    const float nmt = cfg.nmtDb + boostDb;
    for (int p = 0; p < n; ++p) {
        float m = w.spreadMdct[p];
        if (p + 1 < n) m = std::max(m, w.spreadMdct[p + 1]);
        if (p >= 2) m = std::max(m, w.spreadMdct[p - 1]);
        float tmn = cfg.tmnDb;
        if (m > b.e0) tmn = std::min((m / (20.0f * b.e0) + 1.0f) * cfg.tmnDb, kTmnCeilingDb);
        const float tonality = w.spreadEn[p] > 0.0f ? std::clamp(w.spreadCm[p] / w.spreadEn[p], 0.0f, 1.0f) : 0.0f;
        const float snr = std::max((tmn - nmt) * tonality + nmt, b.minSnrDb[p]);
        w.pbThresh[p] = w.spreadMdct[p] * t.renorm[p] * std::exp2(-snr * 0.33219281f);
    }
    if (bandEnergy > kLoudGranuleEnergy)
        for (int p = 0; p < n; ++p) w.pbThresh[p] = std::min(w.pbThresh[p], kLoudGranuleCap);
    for (int p = 0; p < n; ++p)
        if (w.pbEn[p] / kModelEnergyScale > w.eb[p] / kMdctFftRatio)
            w.pbThresh[p] = std::min(w.pbThresh[p], kMdctCapRatio * w.pbEn[p]);
}

// Partition thresholds onto scalefactor bands. The quantiser spreads its noise evenly over a
// band's lines, so the band may only take as much noise per line as its most sensitive line
// allows: the threshold is the band's lines times the least threshold per line among its
// partitions (a partition's threshold divided by its lines), and the threshold in quiet alike
// (it rises steeply above 10 kHz). The sum over the lines, the mean, let the noise of the wide
// upper bands rise above the mask where their spectrum or the threshold in quiet falls off
// across the band (the team's meter saw most disturbed frames of band music at 11-14 kHz).
// Partitions past the bandwidth carry none that matters.
void mapToBands(const PsyBlockSetup& b, const float* pbThresh, const int16_t* edges, int bands, int rows, int row,
                ChannelAnalysis& a) {
    const PsyPartitionTable& t = *b.table;
    int p = 0;
    for (int band = 0; band < bands; ++band) {
        // Every line of a partition carries the same share, so the least over the band's lines
        // is the least over the partitions it overlaps.
        const int lo = edges[band], hi = edges[band + 1];
        while (p + 1 < t.count && t.lineEdge[p + 1] <= lo) ++p;
        float least = kNoMemory, leastQuiet = kNoMemory;
        for (int q = p; q < t.count && t.lineEdge[q] < hi; ++q) {
            least = std::min(least, (q < b.partitions ? pbThresh[q] : kNoMemory) * b.invLines[q]);
            leastQuiet = std::min(leastQuiet, b.quiet[q] * b.invLines[q]);
        }
        const int i = band * rows + row;
        const float lines = float(hi - lo);
        a.threshold[i] = lines * least;
        a.quiet[i] = lines * leastQuiet;
    }
}

// The first sub-block of the transient measure in [first, last] more than kOnsetRatio times the
// quietest sub-block before it, -1 for none; the largest such ratio goes to *largest when asked.
// Sub-blocks below kOnsetFloor start no onset, and digital silence before one counts as an energy
// of 1 (far below one LSB of noise).
int firstOnset(const float* transDet, int first, int last, float* largest) {
    float quiet = 3.4e38f;
    int onset = -1;
    for (int i = first; i <= last; ++i) {
        const float contrast = transDet[i] > kOnsetFloor ? transDet[i] / std::max(quiet, 1.0f) : 0.0f;
        if (contrast > kOnsetRatio && onset < 0) {
            onset = i;
            if (largest == nullptr) break;
        }
        if (largest != nullptr) *largest = std::max(*largest, contrast);
        quiet = std::min(quiet, transDet[i]);
    }
    return onset;
}

// An onset inside the window. A long window spreads its coding noise evenly over its 1152
// samples, so the noise of the loud part lies unmasked in the quiet part before it (pre-echo)
// wherever block switching did not run; the coding stage lets such granules draw more on the
// reservoir, the more the earlier the onset lies.
void findOnset(const PsyChannelState& s, int blockType, ChannelAnalysis& a) {
    const int first = blockType == kBlockStop ? 2 : 0;
    const int last = blockType == kBlockStart ? 9 : 11;
    a.onsetContrast = 0.0f;
    a.onsetPart = firstOnset(s.transDet, first, last, &a.onsetContrast);
    // The next window: after a short window it may be a stop window, which starts looking at
    // its part 2 (this window's 8); taking that start for every next window never promises an
    // onset the next granule will not find.
    const int next = firstOnset(s.transDet, blockType == kBlockShort ? 8 : 6, 11, nullptr);
    a.nextOnsetPart = next < 0 ? -1 : next - 6;
}

float transientBoost(const PsyChannelState& s, int blockType) {
    // The sub-blocks a window covers: all twelve for normal blocks; a start window ends after
    // sub-block 9 (its short slope), a stop window begins at sub-block 2.
    const int first = blockType == kBlockStop ? 2 : 0;
    const int last = blockType == kBlockStart ? 9 : 11;
    float sum = 0.0f, weights = 0.0f, least = 3.4e38f;
    for (int i = first; i <= last; ++i) {
        sum += s.transDet[i] * kSubBlockWeight[i];
        weights += kSubBlockWeight[i];
        least = std::min(least, s.transDet[i] / kSubBlockWeight[i]);
    }
    const float mean = sum / weights;
    if (least > 0.0f && mean / least > kBoostRatio && mean > kBoostFloor) return 10.0f * std::log10(mean / least);
    return 0.0f;
}

// A short window spreads its noise evenly over its 384 samples, while an attack inside it masks
// only from its onset on (backward masking lasts a few milliseconds). The window's thresholds are
// therefore scaled by the energy of its quietest quarter against its mean (the four 96-sample
// sub-blocks of the transient measure it spans: 2w + 2 .. 2w + 5), down to kLeastTemporalShare,
// the same rule in time as a band's most sensitive line is in frequency.
float quietestPart(const PsyChannelState& s, int window) {
    float sum = 0.0f, least = 3.4e38f;
    for (int j = 0; j < 4; ++j) {
        const float t = s.transDet[2 * window + 2 + j];
        sum += t;
        least = std::min(least, t);
    }
    return sum > 0.0f ? std::clamp(4.0f * least / sum, kLeastTemporalShare, 1.0f) : 1.0f;
}

// The floor of a short window's thresholds, as a share of the threshold in quiet: lowered when a
// later part of the transient measure (up to part 11, the next granule's first window) starts an
// onset over the window's own loudest part, so that the window lies in the quiet before an attack.
float quietShare(const PsyChannelState& s, int window) {
    float own = 0.0f, later = 0.0f;
    for (int j = 2 * window + 2; j < 2 * window + 6; ++j) own = std::max(own, s.transDet[j]);
    for (int j = 2 * window + 6; j < 12; ++j) later = std::max(later, s.transDet[j]);
    return later > kOnsetFloor && later > kOnsetRatio * std::max(own, 1.0f) ? kQuietBeforeOnset : 1.0f;
}

void updateTransients(PsyChannelState& s, const float* time) {
    std::memmove(s.transDet, s.transDet + 6, 6 * sizeof(float));
    const float* x = time + kTransientStart;
    for (int j = 0; j < 6; ++j) {
        float e = 0.0f;
        for (int n = 0; n < 96; ++n) {
            const float in = x[96 * j + n];
            s.transOut = kTransientA * (in - s.transIn) + kTransientB * s.transOut;
            s.transIn = in;
            e += s.transOut * s.transOut;
        }
        s.transDet[6 + j] = e;
    }
}

// The long FFT with unpredictability; kept for every granule so the history never breaks.
void longSpectrum(const PsyConfig& cfg, PsyChannelState& s, const float* time, int blockType, PartitionWork& w) {
    const PsyBlockSetup& b = cfg.longBlock;
    const PsyPartitionTable& t = *b.table;
    float re[512], im[512], e[512], mag[512], weight[512];
    psyFft(cfg.fftLong, time, re, im);
    const int bins = b.bins;
    for (int k = 0; k < 512; ++k) {
        if (k >= bins) re[k] = im[k] = 0.0f;
        e[k] = re[k] * re[k] + im[k] * im[k];
        mag[k] = std::sqrt(e[k]);
    }
    // Without two earlier spectra (the stream's first granules) nothing can be predicted: the
    // history-free measure serves there too, as after a short sequence.
    const bool simple = blockType == kBlockStop || s.previousBlockType == kBlockStop || s.spectraSeen < 2;
    s.spectraSeen = std::min(s.spectraSeen + 1, 2);
    if (simple) {
        flatnessMeasure(e, bins, weight);
    } else {
        for (int k = 0; k < bins; ++k) {
            // Predicted bin: magnitude 2|X1| - |X2| and phase 2 phi1 - phi2, that is
            // (2|X1| - |X2|) X1^2 conj(X2) / (|X1|^2 |X2|); none where either spectrum is empty.
            // Written without branches so that the loop runs on the vector unit.
            const float m1 = s.mag[0][k], m2 = s.mag[1][k];
            const float r1 = s.re[0][k], i1 = s.im[0][k], r2 = s.re[1][k], i2 = s.im[1][k];
            const float rHat = 2.0f * m1 - m2;
            const float norm = m1 * m1 * m2;
            const float ratio = rHat / std::max(norm, 1e-30f);
            const float scale = norm > 0.0f ? ratio : 0.0f;
            const float sqr = r1 * r1 - i1 * i1, sqi = 2.0f * r1 * i1;
            const float pr = scale * (sqr * r2 + sqi * i2);
            const float pi = scale * (sqi * r2 - sqr * i2);
            const float dr = re[k] - pr, di = im[k] - pi;
            const float den = mag[k] + std::fabs(rHat);
            const float c = std::sqrt(dr * dr + di * di) / std::max(den, 1e-30f);
            weight[k] = den > 0.0f ? c : 1.0f;
        }
    }
    for (int k = 0; k < bins; ++k) weight[k] = std::clamp(1.0f - 7.0f * weight[k], 0.0f, 1.0f);
    std::memcpy(s.re[1], s.re[0], sizeof s.re[0]);
    std::memcpy(s.im[1], s.im[0], sizeof s.im[0]);
    std::memcpy(s.mag[1], s.mag[0], sizeof s.mag[0]);
    std::memcpy(s.re[0], re, sizeof re);
    std::memcpy(s.im[0], im, sizeof im);
    std::memcpy(s.mag[0], mag, sizeof mag);
    for (int p = 0; p < b.partitions; ++p) {
        float eb = 0.0f, cb = 0.0f;
        for (int k = t.binEdge[p]; k < std::min<int>(t.binEdge[p + 1], bins); ++k) {
            eb += e[k];
            cb += e[k] * weight[k];
        }
        w.eb[p] = eb;
        w.cb[p] = cb;
    }
}

void analyseLong(const PsyConfig& cfg, PsyChannelState& s, const float* time, ChannelAnalysis& a, PartitionWork& w,
                 float boostDb) {
    const PsyBlockSetup& b = cfg.longBlock;
    const PsyPartitionTable& t = *b.table;
    const int n = b.partitions;
    spread(t, n, w.eb, w.spreadEn);
    spread(t, n, w.cb, w.spreadCm);
    for (int p = 0; p < n; ++p) {
        float e = 0.0f;
        for (int k = t.lineEdge[p]; k < t.lineEdge[p + 1]; ++k) e += a.spectrum[k] * a.spectrum[k];
        w.pbEn[p] = e;
    }
    spread(t, n, w.pbEn, w.spreadMdct);
    float bandEnergy = 0.0f;
    for (int band = 0; band < kLongBands; ++band) bandEnergy += a.energy[band];
    thresholds(cfg, b, w, boostDb, bandEnergy);
    (void)time;
    if (a.blockType == kBlockStop) std::fill(s.remembered, s.remembered + kMaxPartitions, kNoMemory);
    for (int p = 0; p < n; ++p) {
        const float old = s.remembered[p];
        s.remembered[p] = w.pbThresh[p];
        w.pbThresh[p] = std::max(std::min(w.pbThresh[p], cfg.riseLimit * old), cfg.preEchoFloor * w.pbThresh[p]);
    }
    if (a.blockType == kBlockStart) std::fill(s.remembered, s.remembered + kMaxPartitions, kNoMemory);
    for (int p = 0; p < n; ++p) w.pbThresh[p] = std::max(w.pbThresh[p], b.quiet[p]);
    std::copy(w.pbThresh, w.pbThresh + n, s.previousLong);
    std::fill(s.previousLong + n, s.previousLong + kMaxPartitions, kNoMemory);
    mapToBands(b, w.pbThresh, sfbLong(cfg.sampleRateIndex), kLongBands, 1, 0, a);
}

void analyseShort(const PsyConfig& cfg, PsyChannelState& s, const float* time, ChannelAnalysis& a) {
    const PsyBlockSetup& b = cfg.shortBlock;
    const PsyPartitionTable& t = *b.table;
    const int n = b.partitions;
    float bandEnergy = 0.0f;
    for (int i = 0; i < 3 * kShortBands; ++i) bandEnergy += a.energy[i];
    if (s.previousBlockType != kBlockShort) {
        // The first window of a short sequence is held to the thresholds of the long granule
        // before it, taken over the same frequencies: a short window carries a long granule's
        // energy per frequency range (a third of the lines at three times the energy each), so
        // an attack after silence is coded against the silence's thresholds and its noise does
        // not spread audibly into the part of the window before the attack.
        const PsyBlockSetup& lb = cfg.longBlock;
        const PsyPartitionTable& lt = *lb.table;
        int lp = 0;
        for (int p = 0; p < n; ++p) {
            float sum = 0.0f;
            for (int k = 3 * t.lineEdge[p]; k < 3 * t.lineEdge[p + 1] && sum < kNoMemory; ++k) {
                while (lp + 1 < lt.count && lt.lineEdge[lp + 1] <= k) ++lp;
                sum = lp < lb.partitions ? sum + s.previousLong[lp] * lb.invLines[lp] : kNoMemory;
            }
            s.rememberedShort[p] = std::min(sum, kNoMemory);
        }
        std::fill(s.rememberedShort + n, s.rememberedShort + kMaxPartitions, kNoMemory);
    }
    for (int win = 0; win < 3; ++win) {
        PartitionWork w;
        float re[128], im[128], e[128], c[128];
        // The short MDCT windows are centred 192 samples apart around the long window's centre.
        psyFft(cfg.fftShort, time + kPsyLookback - 576 + 192 * win, re, im);
        for (int k = 0; k < 128; ++k) e[k] = k < b.bins ? re[k] * re[k] + im[k] * im[k] : 0.0f;
        flatnessMeasure(e, b.bins, c);
        for (int p = 0; p < n; ++p) {
            float eb = 0.0f, cb = 0.0f;
            for (int k = t.binEdge[p]; k < std::min<int>(t.binEdge[p + 1], b.bins); ++k) {
                eb += e[k];
                cb += e[k] * std::clamp(1.0f - 7.0f * c[k], 0.0f, 1.0f);
            }
            w.eb[p] = eb;
            w.cb[p] = cb;
        }
        spread(t, n, w.eb, w.spreadEn);
        spread(t, n, w.cb, w.spreadCm);
        const float* x = a.spectrum + 192 * win;
        for (int p = 0; p < n; ++p) {
            float en = 0.0f;
            for (int k = t.lineEdge[p]; k < t.lineEdge[p + 1]; ++k) en += x[k] * x[k];
            w.pbEn[p] = en;
        }
        spread(t, n, w.pbEn, w.spreadMdct);
        thresholds(cfg, b, w, 0.0f, bandEnergy);
        const float quiet = quietShare(s, win);
        for (int p = 0; p < n; ++p) {
            const float old = s.rememberedShort[p];
            s.rememberedShort[p] = w.pbThresh[p];
            w.pbThresh[p] = std::max(std::min(w.pbThresh[p], cfg.riseLimit * old), cfg.preEchoFloor * w.pbThresh[p]);
            w.pbThresh[p] = std::max(w.pbThresh[p], quiet * b.quiet[p]);
        }
        const float held = quietestPart(s, win);
        for (int p = 0; p < n; ++p) w.pbThresh[p] = std::max(w.pbThresh[p] * held, quiet * b.quiet[p]);
        mapToBands(b, w.pbThresh, sfbShort(cfg.sampleRateIndex), kShortBands, 3, win, a);
    }
}

}  // namespace

// Band statistics of one window of lines: energy, form factor, largest line.
void bandStatistics(const float* x, const int16_t* edges, int bands, int rows, int row, ChannelAnalysis& a) {
    // Per line first (one pass the vector unit takes), then the band sums.
    const int end = edges[bands];
    float mag[576], root[576];
    for (int k = 0; k < end; ++k) {
        mag[k] = std::fabs(x[k]);
        root[k] = std::sqrt(mag[k]);
    }
    for (int b = 0; b < bands; ++b) {
        float e = 0.0f, ff = 0.0f, mx = 0.0f;
        for (int k = edges[b]; k < edges[b + 1]; ++k) {
            e += mag[k] * mag[k];
            ff += root[k];
            mx = std::max(mx, mag[k]);
        }
        const int i = b * rows + row;
        a.energy[i] = e;
        a.formFactor[i] = ff;
        a.maxLine[i] = mx;
    }
}

float bandPe(float energy, float threshold, float formFactor, int width) {
    if (!(energy > threshold) || threshold <= 0.0f || width <= 0) return 0.0f;
    // Active lines: the form factor over the fourth root of the mean line energy (all lines for a
    // flat band, fewer for a peaky one). Below a ratio of 8 the entropy rises more slowly
    // (log2(2.5) + (1 - log2(2.5) / 3) log2 ratio per line): the usual PE approximation.
    const float lines = formFactor / std::sqrt(std::sqrt(energy / float(width)));
    const float ratio = std::log2(energy / threshold);
    return ratio >= 3.0f ? lines * ratio : lines * (1.3219281f + 0.5593573f * ratio);
}

void analyseChannel(const PsyConfig& cfg, PsyChannelState& s, const float* time, ChannelAnalysis& a) {
    float* x = a.spectrum;
    const bool isShort = a.blockType == kBlockShort;
    if (!isShort) {
        std::fill(x + cfg.bandwidthLines, x + 576, 0.0f);
    } else {
        for (int w = 0; w < 3; ++w) std::fill(x + 192 * w + cfg.shortBlock.lines, x + 192 * (w + 1), 0.0f);
    }
    a.bandCount = isShort ? 3 * kShortBands : kLongBands;
    a.codedBands = isShort ? cfg.codedBandsShort : cfg.codedBandsLong;
    const int16_t* edges = isShort ? sfbShort(cfg.sampleRateIndex) : sfbLong(cfg.sampleRateIndex);
    for (int i = 0; i < kMaxBands; ++i) a.energy[i] = a.formFactor[i] = a.maxLine[i] = a.pe[i] = 0.0f;
    if (isShort) {
        for (int w = 0; w < 3; ++w) bandStatistics(x + 192 * w, edges, kShortBands, 3, w, a);
    } else {
        bandStatistics(x, edges, kLongBands, 1, 0, a);
    }

    updateTransients(s, time);
    PartitionWork w;
    longSpectrum(cfg, s, time, a.blockType, w);
    if (isShort) {
        analyseShort(cfg, s, time, a);
    } else {
        analyseLong(cfg, s, time, a, w, transientBoost(s, a.blockType));
    }
    s.previousBlockType = a.blockType;
    findOnset(s, a.blockType, a);

    std::copy(a.energy, a.energy + kMaxBands, a.ratioEnergy);
    a.peTotal = 0.0f;
    const int rows = isShort ? 3 : 1;
    for (int b = 0; b < a.codedBands; ++b)
        for (int r = 0; r < rows; ++r) {
            const int i = b * rows + r;
            a.pe[i] = bandPe(a.energy[i], a.threshold[i], a.formFactor[i], edges[b + 1] - edges[b]);
            a.peTotal += a.pe[i];
        }
}

}  // namespace mp3::VELMORA_MP3_BUILD

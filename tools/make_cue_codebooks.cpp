// Writes spatialformat/cue_codebooks.inc: the Huffman code books of the spatial side information,
// derived from the statistics of the cue differences that the analyser produces on six-channel
// material made here by code.
//
// Material (44100 and 48000 Hz, fixed seeds, so the output is reproducible):
//   - panned sources: tones and coloured noise, constant-power panned between neighbouring speakers;
//   - ambience beds: partly correlated coloured noise in the four corner channels at varied levels;
//   - dialogue-like centre: a harmonic voice with vibrato and syllable envelope, with pauses;
//   - LFE: low tones and low-passed noise bursts under the other content;
//   - moving sources: one or two sources travelling round the five main speakers;
//   - silence, dither-level near-silence and fades;
//   - transients: decaying noise bursts and clicks in random channels;
//   - full mixes of the above.
// For every MP3 frame both level resolutions (split fine indices and the 9-level quantiser) and
// every coding alternative the encoder may pick (frame 0 frequency-differential, frame 1 either)
// are counted in both pairings, so each book sees the data it can be asked to code. Pairs rarer
// than 1/2048 of a book's total map to the escape; lengths are limited to 15 bits; code words are
// canonical. The odd family's LAV-1 books are fixed by the format and written as they are.
//
// Usage: make_cue_codebooks [OUTPUT] [-q]   (standard output without OUTPUT or with -)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "command_line.h"
#include "cue_codebooks.h"
#include "cue_coding.h"
#include "cue_types.h"
#include "progress_line.h"
#include "spatial_analysis_probe.h"
#include "spatial_analyzer.h"

using namespace velmora;

namespace {

// Number of LAV indices per family; cueLavOfIndex maps each index to its LAV.
constexpr int kLavs = 4;
constexpr double kPi = 3.14159265358979323846;

// ---- material -----------------------------------------------------------------------------

class Random {
public:
    // A xorshift state that is zero stays zero, so the +1 gives seed 0 a starting state of 1.
    explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    // Xorshift step with shifts 13, 7 and 17; the result is bits 16 to 47 of the new state.
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return uint32_t(s_ >> 16);
    }
    // The low 24 bits scaled into [0, 1).
    double uniform() { return (next() & 0xFFFFFF) / double(0x1000000); }
    double gaussian() {
        // Box–Muller transform; u is kept above zero so the logarithm stays finite.
        double u = std::max(uniform(), 1e-12), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
    }

private:
    uint64_t s_;
};

// `x` holds frames × 6 floats, channel c of sample n at n × 6 + c.
struct Scene {
    int rate;
    int64_t frames;
    std::vector<float> x;  // interleaved, 6 channels, +-1.0
    float& at(int64_t n, int c) { return x[size_t(n * 6 + c)]; }
};

// One-pole coloured noise: pole near 1 gives a dark bed, 0 white noise.
struct Colour {
    double pole, state = 0.0;
    // One-pole low-pass: with pole 0 the output is the white input, and as the pole nears 1 the
    // output follows more and more slowly.
    double operator()(double white) { return state = pole * state + (1.0 - pole) * white; }
};

// Gains of a source at angle (0 = C, +-30 = R/L, +-110 = Rs/Ls), constant power between neighbours.
void panGains(double angle, double g[6]) {
    // Sector i runs from at[i] to at[i + 1] degrees between channels order[i] and order[i + 1];
    // the last sector, 330 to 360, closes the ring from L back to C. Channel 3 is never panned.
    static const int order[5] = {2, 1, 5, 4, 0};  // C, R, Rs, Ls, L going clockwise
    static const double at[6] = {0, 30, 110, 250, 330, 360};
    for (int c = 0; c < 6; ++c) g[c] = 0.0;
    // Two fmods wrap any angle, negative ones included, into [0, 360); −30 becomes 330.
    double a = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
    for (int i = 0; i < 5; ++i)
        if (a >= at[i] && a < at[i + 1]) {
            // The position within a sector becomes a quarter-circle angle, so the two gains
            // satisfy cos² + sin² = 1. At 15 degrees both C and R get 0.707.
            const double t = (a - at[i]) / (at[i + 1] - at[i]) * kPi / 2;
            g[order[i]] = std::cos(t);
            g[order[(i + 1) % 5]] = std::sin(t);
        }
}

void addPanned(Scene& s, Random& r, double level, bool moving) {
    // Fixed sources have speed 0; moving ones travel at up to ±100 degrees per second.
    const double start = r.uniform() * 360.0, speed = moving ? (r.uniform() - 0.5) * 200.0 : 0.0;
    const bool tonal = r.next() & 1;
    // Five octaves upward from 150 Hz, so 150 to 4800 Hz.
    const double f = 150.0 * std::pow(2.0, r.uniform() * 5.0);
    Colour col{r.uniform() * 0.95};
    for (int64_t n = 0; n < s.frames; ++n) {
        double g[6];
        panGains(start + speed * n / s.rate, g);
        // Either a tone with 0.3 of its third harmonic or coloured noise scaled by 3, at the same
        // panned gains.
        const double v = level * (tonal ? std::sin(2 * kPi * f * n / s.rate) + 0.3 * std::sin(6 * kPi * f * n / s.rate)
                                        : 3.0 * col(r.gaussian()));
        for (int c = 0; c < 6; ++c)
            if (c != 3) s.at(n, c) += float(g[c] * v);
    }
}

void addBed(Scene& s, Random& r, double level) {
    // Weight of the shared noise against each channel's own noise, from 0 (independent) to 1
    // (identical).
    const double correlation = r.uniform();
    Colour common{0.5 + 0.45 * r.uniform()};
    Colour own[6];
    double gain[6];
    for (int c = 0; c < 6; ++c) {
        own[c].pole = 0.3 + 0.65 * r.uniform();
        // Gains range from `level` down to 10^−1.5 of it; only the corner channels 0, 1, 4 and 5
        // are written below.
        gain[c] = level * std::pow(10.0, -r.uniform() * 1.5);
    }
    for (int64_t n = 0; n < s.frames; ++n) {
        const double shared = common(r.gaussian());
        for (int c : {0, 1, 4, 5})
            s.at(n, c) += float(gain[c] * 3.0 * (correlation * shared + (1.0 - correlation) * own[c](r.gaussian())));
    }
}

void addDialogue(Scene& s, Random& r, double level) {
    // Fundamental from 100 to 250 Hz.
    double f0 = 100.0 + 150.0 * r.uniform(), phase = 0.0;
    const double syllable = 3.0 + 3.0 * r.uniform();
    for (int64_t n = 0; n < s.frames; ++n) {
        const double t = double(n) / s.rate;
        // A 5 Hz vibrato of ±5 % on top of a slow 0.3 Hz drift of ±10 %.
        const double pitch = f0 * (1.0 + 0.05 * std::sin(2 * kPi * 5.0 * t) + 0.1 * std::sin(2 * kPi * 0.3 * t));
        // The phase is accumulated sample by sample so the waveform stays continuous while the
        // pitch changes.
        phase += 2 * kPi * pitch / s.rate;
        double v = 0.0;
        // Twenty harmonics with falling amplitude, every third one raised by 1.5.
        for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) / (1.0 + 0.3 * h * h / 4.0) * (h % 3 == 0 ? 1.5 : 1.0);
        // Positive half-waves of a sine at the syllable rate, and the last second of every four is
        // silent.
        double env = std::max(0.0, std::sin(kPi * syllable * t));
        if (std::fmod(t, 4.0) > 3.0) env = 0.0;  // pauses between phrases
        s.at(n, 2) += float(level * env * v * 0.5);
    }
}

void addLfe(Scene& s, Random& r, double level) {
    // Tone from 25 to 105 Hz.
    const double f = 25.0 + 80.0 * r.uniform();
    Colour low1{0.995}, low2{0.995};
    const bool bursts = r.next() & 1;
    for (int64_t n = 0; n < s.frames; ++n) {
        const double t = double(n) / s.rate;
        // With bursts, the envelope restarts every 0.7 s and then decays as exp(−6t).
        const double env = bursts ? std::exp(-6.0 * std::fmod(t, 0.7)) : 1.0;
        // The noise passes through two cascaded one-pole filters at 0.995 and is scaled by 20.
        const double v = 0.6 * std::sin(2 * kPi * f * t) + 20.0 * low2(low1(r.gaussian()));
        s.at(n, 3) += float(level * env * v);
    }
}

void addTransients(Scene& s, Random& r, double level) {
    // frames / rate is integer division, whole seconds, times 2 to 9 transients per second.
    const int count = int(s.frames / s.rate * (2 + r.next() % 8));
    for (int i = 0; i < count; ++i) {
        const int64_t at = int64_t(r.uniform() * double(s.frames));
        const int c = int(r.next() % 6);
        const double decay = 0.002 + 0.05 * r.uniform();
        const double amp = level * (0.2 + r.uniform());
        // Each burst lasts eight time constants, cut at the end of the scene.
        for (int64_t n = at; n < std::min(s.frames, at + int64_t(decay * 8 * s.rate)); ++n)
            s.at(n, c) += float(amp * std::exp(-double(n - at) / (decay * s.rate)) * r.gaussian());
    }
}

void fadeAndSilence(Scene& s, Random& r) {
    // A stretch of digital silence, one of dither-level noise, and a fade.
    const int64_t a = int64_t(r.uniform() * double(s.frames) * 0.5), len = s.rate;
    for (int64_t n = a; n < std::min(s.frames, a + len); ++n)
        for (int c = 0; c < 6; ++c) s.at(n, c) = 0.0f;
    for (int64_t n = a + len; n < std::min(s.frames, a + 2 * len); ++n)
        for (int c = 0; c < 6; ++c) s.at(n, c) = float(r.gaussian() * 3e-5);
    for (int64_t n = a + 2 * len; n < s.frames; ++n) {
        // Exponential fade with a one-second time constant from the end of the dither to the end
        // of the scene.
        const double g = std::exp(-double(n - a - 2 * len) / s.rate);
        for (int c = 0; c < 6; ++c) s.at(n, c) *= float(g);
    }
}

Scene makeScene(int kind, int rate, uint64_t seed) {
    Random r(seed);
    Scene s;
    s.rate = rate;
    // Eight seconds cut down to whole 1152-sample frames: 352800 samples at 44100 Hz become 306
    // frames, 352512 samples.
    s.frames = int64_t(rate) * 8 / 1152 * 1152;
    s.x.assign(size_t(s.frames) * 6, 0.0f);
    // Base level from 0.3 down to 10^−1.6 of that.
    const double level = std::pow(10.0, -r.uniform() * 1.6) * 0.3;
    switch (kind) {
        case 0: addPanned(s, r, level, false); addPanned(s, r, level * 0.5, false); break;
        case 1: addBed(s, r, level); break;
        case 2: addDialogue(s, r, level); addBed(s, r, level * 0.05); break;
        case 3: addLfe(s, r, level); addPanned(s, r, level * 0.7, false); break;
        case 4: addPanned(s, r, level, true); if (r.next() & 1) addPanned(s, r, level * 0.6, true); break;
        case 5: addBed(s, r, level * 0.1); fadeAndSilence(s, r); break;
        case 6: addTransients(s, r, level); addBed(s, r, level * 0.02); break;
        default:
            addDialogue(s, r, level);
            addPanned(s, r, level * 0.7, false);
            addPanned(s, r, level * 0.5, true);
            addBed(s, r, level * 0.3);
            addLfe(s, r, level * 0.5);
            addTransients(s, r, level * 0.5);
            if (r.next() % 3 == 0) fadeAndSilence(s, r);
            break;
    }
    // Summed sources can go past full scale, so every sample is clamped to ±1.
    for (float& v : s.x) v = std::clamp(v, -1.0f, 1.0f);
    return s;
}

// ---- statistics ---------------------------------------------------------------------------

struct Histograms {
    // [family][variant][pairing][lav index][(lav+1)^2]
    std::vector<double> counts[2][2][2][kLavs];
    // One histogram per book, with (lav + 1)² cells for the folded pairs of that LAV.
    Histograms() {
        for (int f = 0; f < 2; ++f)
            for (int v = 0; v < 2; ++v)
                for (int p = 0; p < 2; ++p)
                    for (int l = 0; l < kLavs; ++l) {
                        const int lav = cueLavOfIndex(f, l);
                        counts[f][v][p][l].assign(size_t((lav + 1) * (lav + 1)), 0.0);
                    }
    }
    void add(int family, int variant, int pairing, int lav, int x, int y) {
        // The cell index a × (lav + 1) + b is the same entry order the generated books are written
        // in.
        const FoldedPair fp = foldPair(x, y, lav);
        counts[family][variant][pairing][cueLavIndex(family, lav)][size_t(fp.a * (lav + 1) + fp.b)] += 1.0;
    }
};

// Frame 0 is always coded across frequency, its first band against `offset`. Frame 1 is tried both
// across frequency and across time. Each alternative picks one LAV for both frames and counts its
// pairs in the books for that LAV.
void countSet(Histograms& h, const uint8_t* v0, const uint8_t* v1, int n, int offset, int family) {
    int d0[kCueBands], d1df[kCueBands], d1dt[kCueBands];
    for (int b = 0; b < n; ++b) {
        d0[b] = v0[b] - (b ? v0[b - 1] : offset);
        d1df[b] = v1[b] - (b ? v1[b - 1] : offset);
        d1dt[b] = v1[b] - v0[b];
    }
    // Both alternatives for frame 1 are counted, because the encoder may pick either one.
    for (int dt1 = 0; dt1 < 2; ++dt1) {
        const int* d1 = dt1 ? d1dt : d1df;
        const int lav = cueLav(d0, d1, n, family);
        // Time pairs join band b of frame 0 with band b of frame 1 and go to the variant of frame
        // 1's coding.
        for (int b = 0; b < n; ++b) h.add(family, dt1, kCueTimePairs, lav, d0[b], d1[b]);
        // Frequency pairs need an even band count. Frame 0's pairs always go to the Df variant and
        // are added once for each alternative of frame 1.
        if (n % 2 == 0)
            for (int b = 0; b < n; b += 2) {
                h.add(family, kCueFreqDiff, kCueFreqPairs, lav, d0[b], d0[b + 1]);
                h.add(family, dt1, kCueFreqPairs, lav, d1[b], d1[b + 1]);
            }
    }
}

// Each level pair is counted twice in the even family, once as split fine indices and once as the
// 9-level values. Coherence is counted in the odd family over all bands, offset by kIccTop.
void countFrames(Histograms& h, const CueSet& f0, const CueSet& f1) {
    for (int p = 0; p < kCueLevelPairs; ++p) {
        const int n = cueBandsOfPair(p);
        uint8_t s0[kCueBands], s1[kCueBands];
        for (int b = 0; b < n; ++b) {
            s0[b] = uint8_t(splitCoarse(f0.fine[p][b]));
            s1[b] = uint8_t(splitCoarse(f1.fine[p][b]));
        }
        countSet(h, s0, s1, n, kCoarseCentre, kCueEvenFamily);
        countSet(h, f0.coarse[p], f1.coarse[p], n, kCoarseCentre, kCueEvenFamily);
    }
    countSet(h, f0.icc, f1.icc, kCueBands, kIccTop, kCueOddFamily);
}

// ---- code construction --------------------------------------------------------------------

// Huffman code lengths of the given weights (all > 0), limited to maxLength by flattening.
std::vector<int> huffmanLengths(std::vector<double> w, int maxLength) {
    // Builds the tree; if a code is longer than maxLength, every weight becomes floor(w / 2) + 1
    // and the tree is rebuilt. Halving narrows the ratios between weights, and the +1 keeps every
    // weight positive.
    for (;;) {
        const size_t n = w.size();
        std::vector<int> length(n, 0);
        // A single symbol still needs a one-bit code word.
        if (n == 1) {
            length[0] = 1;
            return length;
        }
        using Node = std::pair<double, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        // Room for n leaves and the n − 1 inner nodes; the root keeps parent −1.
        std::vector<int> parent(2 * n, -1);
        for (size_t i = 0; i < n; ++i) q.push({w[i], int(i)});
        int next = int(n);
        while (q.size() > 1) {
            Node a = q.top();
            q.pop();
            Node b = q.top();
            q.pop();
            parent[size_t(a.second)] = next;
            parent[size_t(b.second)] = next;
            // Pairs with equal weight are ordered by node index, so the lengths do not depend on
            // the heap's internal order.
            q.push({a.first + b.first, next++});
        }
        int longest = 0;
        for (size_t i = 0; i < n; ++i) {
            int d = 0;
            // A symbol's code length is the number of parent hops from its leaf to the root.
            for (int p = int(i); parent[size_t(p)] >= 0; p = parent[size_t(p)]) ++d;
            length[i] = d;
            longest = std::max(longest, d);
        }
        if (longest <= maxLength) return length;
        for (double& x : w) x = std::floor(x / 2.0) + 1.0;
    }
}

struct Book {
    int lav = 0;
    std::vector<CueCode> entries;
    CueCode escape{0, 0};
};

Book buildBook(int lav, const std::vector<double>& observed) {
    const int n = (lav + 1) * (lav + 1);
    // A weak prior favouring small folded values shapes books that see little data.
    std::vector<double> weight(static_cast<size_t>(n));
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const int a = i / (lav + 1), b = i % (lav + 1);
        // Folded cells past the diagonal count down again; with lav 2, cell (2, 2) has magnitude 5
        // − 4 = 1.
        const int magnitude = (a + b <= lav) ? a + b : 2 * lav + 1 - a - b;  // |x| + |y| grows with it
        // The prior adds 8 at magnitude 0, 2 at 1 and 0.5 at 2, so every weight is positive, as
        // huffmanLengths needs.
        weight[size_t(i)] = observed[size_t(i)] + 8.0 * std::pow(0.25, magnitude);
        total += weight[size_t(i)];
    }
    // Cells whose weight is below 1/2048 of the total get no code word of their own and share the
    // escape.
    const double rare = total / 2048.0;
    std::vector<int> symbolOf(size_t(n), -1);
    std::vector<double> symbols;
    double escapeWeight = 0.0;
    for (int i = 0; i < n; ++i) {
        if (weight[size_t(i)] >= rare) {
            symbolOf[size_t(i)] = int(symbols.size());
            symbols.push_back(weight[size_t(i)]);
        } else {
            escapeWeight += weight[size_t(i)];
        }
    }
    const int escapeSymbol = int(symbols.size());
    // The escape symbol always exists, weighted at least at the threshold even when no cell is
    // rare.
    symbols.push_back(std::max(escapeWeight, rare));
    std::vector<int> length = huffmanLengths(symbols, kCueMaxCodeLength);
    // Canonical code words: by length, then symbol order (the escape last of its length).
    std::vector<int> order(symbols.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // stable_sort keeps symbol order within each length, so the escape, the last symbol, comes
    // last among codes of its length.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return length[size_t(x)] < length[size_t(y)]; });
    std::vector<CueCode> code(symbols.size());
    uint32_t next = 0;
    int previous = length[size_t(order[0])];
    for (int s : order) {
        // Canonical numbering: one more than the previous code word, shifted left by the growth in
        // length. Lengths 1, 2, 3, 3 give 0, 10, 110 and 111.
        next <<= (length[size_t(s)] - previous);
        previous = length[size_t(s)];
        code[size_t(s)] = {uint16_t(next), uint8_t(length[size_t(s)])};
        ++next;
    }
    Book book;
    book.lav = lav;
    book.escape = code[size_t(escapeSymbol)];
    for (int i = 0; i < n; ++i)
        book.entries.push_back(symbolOf[size_t(i)] >= 0 ? code[size_t(symbolOf[size_t(i)])] : book.escape);
    return book;
}

// The format's fixed LAV-1 books of the odd family, entries (0,0), (0,1), (1,0), (1,1).
Book fixedLavOne(int pairing) {
    Book b;
    b.lav = 1;
    if (pairing == kCueFreqPairs) {
        b.entries = {{0x0, 1}, {0x6, 3}, {0x7, 3}, {0x2, 2}};
    } else {
        b.entries = {{0x0, 1}, {0x7, 3}, {0x6, 3}, {0x2, 2}};
        b.escape = {0x7, 3};
    }
    return b;
}

// Mean code length per observed pair. An entry with the escape code word also pays 2 × log2(2 lav
// + 1) bits for its two values, so the time-pair fixed book's entry (0, 1) is costed as escaped.
double meanBits(const Book& book, const std::vector<double>& observed) {
    double bits = 0.0, count = 0.0;
    const int m = 2 * book.lav + 1;
    for (size_t i = 0; i < observed.size(); ++i) {
        const CueCode& c = book.entries[i];
        double cost = c.length;
        if (book.escape.length && c.length == book.escape.length && c.bits == book.escape.bits)
            cost += 2.0 * std::log2(double(m));
        bits += observed[i] * cost;
        count += observed[i];
    }
    return count > 0 ? bits / count : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = velmora::cli;
    static const cli::Program kProgram{
        "make_cue_codebooks",
        "usage: make_cue_codebooks [OUTPUT] [-q]\n"
        "Writes the code books of the spatial side information (spatialformat/cue_codebooks.inc),\n"
        "derived from six-channel material made here; part of the file format.\n"
        "  OUTPUT     the file to write, or - (the default) for the standard output\n"
        "  -q         no progress line and no statistics, only errors\n"
        "  --help     this text\n"
        "  --version  the version\n"};
    const cli::CommandLine args(argc, argv, {});
    if (cli::answerHelpOrVersion(args, kProgram)) return cli::kSuccess;
    if (!args.problem().empty()) return cli::usageError(kProgram, args.problem());
    if (args.operands().size() > 1) return cli::usageError(kProgram, "too many arguments");
    // Without an operand, the output goes to the standard stream.
    const std::string outputName = args.operands().empty() ? cli::kStandardStream : args.operands()[0];
    const bool quiet = args.quiet();

    Histograms h;
    int64_t packets = 0;
    cli::ProgressLine progress("Analysing", quiet);
    // Two rates, eight kinds of scene, three variations each: 48 scenes.
    constexpr int kScenes = 2 * 8 * 3;
    int scenes = 0;
    for (int rate : {44100, 48000}) {
        for (int kind = 0; kind < 8; ++kind) {
            for (int variation = 0; variation < 3; ++variation) {
                progress.fraction(scenes++, kScenes);
                // The seed differs for every kind, variation and rate, so no two scenes repeat.
                Scene s = makeScene(kind, rate, uint64_t(1000 * kind + 10 * variation + (rate == 48000)));
                SpatialAnalyzer* a = bccencCreate();
                if (!a || !bccencInit(a, rate, 6, 2, 1201, 0)) {
                    progress.clear();
                    return cli::fail(kProgram, "the analyser refused " + std::to_string(rate) + " Hz");
                }
                std::vector<float> block(6 * 1152), mix(2 * 1152);
                uint8_t payload[1024];
                for (int64_t f = 0; f + 1152 <= s.frames; f += 1152) {
                    // Samples go from ±1.0 to the ±32768 range, one 1152-sample frame of six
                    // channels at a time.
                    for (size_t i = 0; i < block.size(); ++i) block[i] = s.x[size_t(f * 6) + i] * 32768.0f;
                    int32_t bytes = 0, count = 0;
                    if (!bccencProcessFrame(a, block.data(), int32_t(block.size()), payload, &bytes, mix.data(), &count)) {
                        progress.clear();
                        return cli::fail(kProgram, "analysis failed");
                    }
                    // The quantised cues of both analysis frames of this MP3 frame, paired as the
                    // encoder codes them.
                    countFrames(h, bccencLastFrameCues(a, 0)->quantised, bccencLastFrameCues(a, 1)->quantised);
                    ++packets;
                }
                bccencFree(a);
            }
        }
    }
    progress.clear();

    static const char* kFamily[2] = {"Even", "Odd"};
    static const char* kVariant[2] = {"Df", "Dt"};
    static const char* kPairing[2] = {"FreqPairs", "TimePairs"};
    std::string out;
    char line[256];
    out += "// Generated by tools/make_cue_codebooks from " + std::to_string(packets) +
           " MP3 frames of generated six-channel material\n"
           "// (see that program for the material). Part of the file format: never edit, never regenerate\n"
           "// once files exist (the counts depend on floating-point details of the analyser, so another\n"
           "// build may shape a rare entry differently). Entries are [a * (lav + 1) + b]; {bits, length}.\n"
           "namespace velmora {\n";
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 2; ++v)
            for (int p = 0; p < 2; ++p)
                for (int l = 0; l < kLavs; ++l) {
                    const int lav = cueLavOfIndex(f, l);
                    const auto& observed = h.counts[f][v][p][l];
                    // The odd family's LAV-1 books are fixed and ignore the counts; their mean
                    // bits are still measured against the counts.
                    Book b = (f == kCueOddFamily && lav == 1) ? fixedLavOne(p) : buildBook(lav, observed);
                    double seen = 0.0;
                    for (double c : observed) seen += c;
                    if (!quiet)
                        std::fprintf(stderr, "%s %s %s LAV %d: %.0f pairs, %.2f bits per pair\n", kFamily[f],
                                     kVariant[v], kPairing[p], lav, seen, meanBits(b, observed));
                    // Array names join family, variant, pairing and LAV, for example
                    // kCueEvenDtTimePairsLav followed by the LAV.
                    std::snprintf(line, sizeof line, "inline constexpr CueCode kCue%s%s%sLav%d[%d] = {", kFamily[f],
                                  kVariant[v], kPairing[p], lav, (lav + 1) * (lav + 1));
                    out += line;
                    for (size_t i = 0; i < b.entries.size(); ++i) {
                        // Eight entries per line of the generated file.
                        if (i % 8 == 0) out += "\n   ";
                        std::snprintf(line, sizeof line, " {0x%X, %d},", b.entries[i].bits, b.entries[i].length);
                        out += line;
                    }
                    out += "\n};\n";
                    std::snprintf(line, sizeof line, "inline constexpr CueCode kCue%s%s%sLav%dEscape = {0x%X, %d};\n",
                                  kFamily[f], kVariant[v], kPairing[p], lav, b.escape.bits, b.escape.length);
                    out += line;
                }
    // The table repeats the loop order above, so kCueCodebooks[f][v][p][l] names the arrays
    // written for the same indices.
    out += "\n// [family][variant][pairing][lav index]\ninline constexpr CueCodebook kCueCodebooks[2][2][2][4] = {\n";
    for (int f = 0; f < 2; ++f) {
        out += "  {\n";
        for (int v = 0; v < 2; ++v) {
            out += "    {\n";
            for (int p = 0; p < 2; ++p) {
                out += "      {\n";
                for (int l = 0; l < kLavs; ++l) {
                    const int lav = cueLavOfIndex(f, l);
                    std::snprintf(line, sizeof line, "        {%d, kCue%s%s%sLav%d, kCue%s%s%sLav%dEscape},\n", lav,
                                  kFamily[f], kVariant[v], kPairing[p], lav, kFamily[f], kVariant[v], kPairing[p], lav);
                    out += line;
                }
                out += "      },\n";
            }
            out += "    },\n";
        }
        out += "  },\n";
    }
    out += "};\n\n}  // namespace velmora\n";

    const bool toStandardOutput = outputName == cli::kStandardStream;
    // The standard output is only flushed, never closed.
    FILE* file = toStandardOutput ? stdout : std::fopen(outputName.c_str(), "wb");
    if (!file) return cli::fail(kProgram, "cannot write " + outputName);
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Success needs the whole text written and the flush or close to succeed.
    ok = (toStandardOutput ? std::fflush(file) == 0 : std::fclose(file) == 0) && ok;
    return ok ? cli::kSuccess : cli::fail(kProgram, "cannot write " + outputName);
}

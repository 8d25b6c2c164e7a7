/*
 * Renders a cue survey as a palette image. Each cue channel gets a panel, stacked top to bottom,
 * made of one strip or a stack of band rows. Each column of a panel summarises a slice of the
 * frames, and a time axis and a colour legend follow the panels. The palette holds five plain
 * colours, then a 161-step gradient through six anchors that levelColour indexes by dB. cellColour
 * picks, per column and band, a level colour, the inactive grey or the no-data grey.
 */
#include "cue_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmap_font.h"
#include "cue_bands.h"

using namespace velmora;

namespace {

// Palette: a few plain colours, then the level scale.
enum : uint8_t { kWhite, kInk, kAxis, kInactive, kNoData, kFirstLevelColour };
// 161 entries span 48 dB, so neighbouring entries are 0.3 dB apart. With the five plain colours
// the palette has 166 entries, which fits a byte index.
constexpr int kLevelColours = 161;  // -24 ... +24 dB in steps of 0.3 dB
constexpr double kLevelRangeDb = 24.0;

// Dark for a channel far below L, bright above it: navy, indigo, magenta, coral, orange, pale yellow.
constexpr Rgb kScaleAnchors[] = {{12, 7, 50}, {64, 16, 120}, {140, 30, 125}, {215, 70, 80}, {250, 150, 40}, {252, 245, 170}};

std::vector<Rgb> makePalette() {
    std::vector<Rgb> p = {{255, 255, 255}, {25, 25, 30}, {110, 110, 115}, {160, 160, 160}, {228, 228, 228}};
    constexpr int segments = int(std::size(kScaleAnchors)) - 1;
    for (int i = 0; i < kLevelColours; ++i) {
        // Entry i maps to t in 0..5 across the five segments. The min keeps the last entry (t = 5)
        // in the final segment with u = 1, so it equals the last anchor. Entry 80 gives t = 2.5,
        // an even mix of the third and fourth anchors.
        const double t = double(i) / (kLevelColours - 1) * segments;
        const int k = std::min(int(t), segments - 1);
        const double u = t - k;
        const Rgb& a = kScaleAnchors[k];
        const Rgb& b = kScaleAnchors[k + 1];
        auto mix = [u](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * u)); };
        p.push_back({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
    }
    return p;
}

uint8_t levelColour(double db) {
    // The level is clamped to +-24 dB and scaled to 0..1. For example, 0 dB gives t = 0.5 and
    // index 5 + 80 = 85, and +6 dB gives index 5 + 100 = 105.
    const double t = (std::clamp(db, -kLevelRangeDb, kLevelRangeDb) + kLevelRangeDb) / (2.0 * kLevelRangeDb);
    return uint8_t(kFirstLevelColour + std::lround(t * (kLevelColours - 1)));
}

// Geometry, in pixels.
constexpr int kTextScale = 2;      // titles, channel names, time labels
constexpr int kLeft = 118;         // plot area's left edge
constexpr int kPlotWidth = 1000;
constexpr int kTop = 64;
constexpr int kBandHeight = 7;
constexpr int kStripHeight = 20;   // L and the one-band LFE
constexpr int kGap = 12;
constexpr int kLegendBarWidth = 22;
constexpr int kRight = 170;

const char* const kChannelNames[kCueChannels] = {"L", "R", "C", "LFE", "Ls", "Rs"};

// L is the reference and gets one 20-pixel strip. Every other channel gets 7 pixels per band of
// its pair, or a strip when it has a single band.
int panelHeight(int channel) {
    if (channel == 0) return kStripHeight;
    const int bands = cueBandsOfPair(channel - 1);
    return bands == 1 ? kStripHeight : bands * kBandHeight;
}

// The colour of one column of one band: the mean level over the frames it spans in which the
// channel is active; grey where it mostly is not, or where most frames have no side information.
uint8_t cellColour(const std::vector<CueFrame>& cues, size_t from, size_t to, int channel, int band) {
    size_t valid = 0, active = 0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        const CueFrame& f = cues[i];
        if (!f.valid) continue;
        ++valid;
        if (!f.active[channel]) continue;
        ++active;
        if (channel > 0) sum += cueLevelDb(f.fine[channel - 1][band]);
    }
    // The tests run in order. A slice where fewer than half the frames have side information is no
    // data. Otherwise, fewer than half of the valid frames active means inactive. For L nothing is
    // summed, so an active slice takes the 0 dB colour.
    if (2 * valid < to - from) return kNoData;
    if (2 * active < valid) return kInactive;
    return levelColour(active > 0 ? sum / double(active) : 0.0);
}

std::string secondsLabel(double t, bool minutes) {
    char text[32];
    // whole counts tenths and is used to print whole seconds without a decimal, so 2.0 prints "2"
    // and 0.5 prints "0.5". Minute labels truncate to whole seconds.
    const int whole = int(std::lround(t * 10.0));
    if (minutes)
        std::snprintf(text, sizeof text, "%d:%02d", int(t) / 60, int(t) % 60);
    else if (whole % 10 == 0)
        std::snprintf(text, sizeof text, "%d", whole / 10);
    else
        std::snprintf(text, sizeof text, "%.1f", t);
    return text;
}

void drawTimeAxis(IndexedImage& img, int y, double seconds) {
    static const double kSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // The smallest step giving at most 10 intervals is chosen. For 45 s, step 5 gives 9 intervals,
    // with ticks at 0, 5, ..., 45. Past 36000 s the largest step is kept, and more ticks follow.
    double step = kSteps[std::size(kSteps) - 1];
    for (double s : kSteps)
        if (seconds / s <= 10.0) {
            step = s;
            break;
        }
    const bool minutes = seconds >= 120.0;
    for (int k = 0; k * step <= seconds + 1e-9; ++k) {
        const int x = kLeft + int(std::lround(k * step / seconds * kPlotWidth));
        img.fill(x, y, 1, 6, kAxis);
        const std::string label = secondsLabel(k * step, minutes);
        font::drawText(img, x - font::textWidth(label, kTextScale) / 2, y + 9, label, kInk, kTextScale);
    }
    const std::string caption = minutes ? "time (min:s)" : "time (s)";
    font::drawText(img, kLeft + (kPlotWidth - font::textWidth(caption, kTextScale)) / 2, y + 34, caption, kInk,
                   kTextScale);
}

// Frequency marks on a panel of all cue bands, band 0 at the bottom.
void drawFrequencyMarks(IndexedImage& img, int top, int height, const ErbPartition& bands, int rate) {
    struct Mark {
        double hz;
        const char* label;
    };
    static const Mark kMarks[] = {{500, "500"}, {2000, "2k"}, {8000, "8k"}};
    for (const Mark& m : kMarks) {
        // Within its band, by linear frequency (the bands are near enough to even on a log scale).
        double position = -1;
        for (int b = 0; b < kCueBands && b < bands.count; ++b) {
            const BandRange r = cueBandRange(bands, b, rate);
            // Position counts fractional band rows up from the panel bottom. A mark inside no
            // band, for example above the top band at a low rate, keeps -1 and is skipped.
            if (m.hz >= r.low && m.hz < r.high) position = b + (m.hz - r.low) / (r.high - r.low);
        }
        if (position < 0) continue;
        const int y = top + height - int(std::lround(position * kBandHeight));
        img.fill(kLeft - 5, y, 5, 1, kAxis);
        font::drawText(img, kLeft - 8 - font::textWidth(m.label, kTextScale), y - 7, m.label, kAxis, kTextScale);
    }
}

void drawLegend(IndexedImage& img, int x, int top, int height) {
    font::drawText(img, x, top - 24, "dB vs L", kInk, kTextScale);
    for (int y = 0; y < height; ++y) {
        const double db = kLevelRangeDb - 2.0 * kLevelRangeDb * y / (height - 1);
        img.fill(x, top + y, kLegendBarWidth, 1, levelColour(db));
    }
    for (int db = -24; db <= 24; db += 6) {
        const int y = top + int(std::lround((kLevelRangeDb - db) / (2.0 * kLevelRangeDb) * (height - 1)));
        img.fill(x + kLegendBarWidth, y, 5, 1, kInk);
        char label[8];
        std::snprintf(label, sizeof label, db > 0 ? "+%d" : "%d", db);
        font::drawText(img, x + kLegendBarWidth + 9, y - 7, label, kInk, kTextScale);
    }
    int y = top + height + 22;
    for (const auto& [colour, text] : {std::pair{kInactive, "inactive"}, std::pair{kNoData, "no data"}}) {
        img.fill(x, y, kLegendBarWidth, 14, colour);
        font::drawText(img, x + kLegendBarWidth + 9, y - 1, text, kInk, kTextScale);
        y += 26;
    }
}

}  // namespace

IndexedImage drawCuePlot(const StreamSurvey& survey, const std::string& title) {
    int panelsHeight = 0;
    // Each panel adds its height, plus a 12-pixel gap before every panel but the first; the axis
    // starts 4 pixels below the last panel.
    for (int c = 0; c < kCueChannels; ++c) panelsHeight += panelHeight(c) + (c > 0 ? kGap : 0);
    const int axisTop = kTop + panelsHeight + 4;
    IndexedImage img(kLeft + kPlotWidth + kRight, axisTop + 62, kWhite);
    img.palette = makePalette();

    font::drawText(img, kLeft, 10, title, kInk, kTextScale);
    char subtitle[160];
    std::snprintf(subtitle, sizeof subtitle, "level cues against L, %d Hz, %.1f s, side information in %lld of %lld frames",
                  int(survey.info.sampleRate), survey.seconds(), (long long)survey.packets, (long long)survey.frames);
    font::drawText(img, kLeft, 34, subtitle, kAxis, kTextScale);

    ErbPartition bands;
    const bool haveBands = makeCueBands(survey.info.sampleRate, bands);
    const size_t frames = survey.cues.size();
    int top = kTop;
    for (int c = 0; c < kCueChannels; ++c) {
        const int height = panelHeight(c);
        const int rows = c == 0 ? 1 : cueBandsOfPair(c - 1);
        for (int x = 0; x < kPlotWidth && frames > 0; ++x) {
            // Column x covers frames x * frames / 1000 up to (x + 1) * frames / 1000. With fewer
            // frames than columns, the max keeps each column at least one frame wide, so 500
            // frames give each frame two columns.
            const size_t from = size_t(x) * frames / kPlotWidth;
            const size_t to = std::max(from + 1, size_t(x + 1) * frames / kPlotWidth);
            for (int b = 0; b < rows; ++b) {
                const uint8_t colour = cellColour(survey.cues, from, to, c, b);
                // Band 0 at the bottom; a one-band panel fills its strip.
                const int y0 = top + height - (rows == 1 ? height : (b + 1) * kBandHeight);
                img.fill(kLeft + x, y0, 1, rows == 1 ? height : kBandHeight, colour);
            }
        }
        // Frame and name.
        img.fill(kLeft - 1, top - 1, kPlotWidth + 2, 1, kAxis);
        img.fill(kLeft - 1, top + height, kPlotWidth + 2, 1, kAxis);
        img.fill(kLeft - 1, top - 1, 1, height + 2, kAxis);
        img.fill(kLeft + kPlotWidth, top - 1, 1, height + 2, kAxis);
        const std::string name = kChannelNames[c];
        const int nameY = top + height / 2 - 8;
        font::drawText(img, 10, nameY, name, kInk, kTextScale);
        // The marks need the bands for the rate; when makeCueBands fails they are left out, but
        // the panel is still drawn.
        if (rows > 1 && haveBands) drawFrequencyMarks(img, top, height, bands, survey.info.sampleRate);
        top += height + kGap;
    }
    // The 1 ms floor keeps the axis from dividing by zero when the survey is empty.
    drawTimeAxis(img, axisTop, std::max(survey.seconds(), 1e-3));
    drawLegend(img, kLeft + kPlotWidth + 30, kTop + panelHeight(0) + kGap + 24, 280);
    return img;
}

// Helpers for the frame-writer tests: synthetic granule records and a small driver that writes
// frames the way the encoder does and keeps what it handed in, for comparison with the parse.
#pragma once
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "ancillary.h"
#include "bit_count.h"
#include "frame_writer.h"
#include "granule_coding.h"
#include "rate_control.h"
#include "sfb_tables.h"

namespace writertest {

using mp3::GranuleChannelCoding;

inline GranuleChannelCoding zeroRecord(int blockType = 0) {
    GranuleChannelCoding g;
    std::memset(&g, 0, sizeof g);
    g.blockType = blockType;
    g.codedLines = 576;
    return g;
}

// A random record: magnitudes up to maxValue falling off toward the top, a tail of 0/1,
// scalefactors anywhere within the partition limits (some bands without one), random gains.
inline GranuleChannelCoding randomRecord(std::mt19937& rng, int sr, int blockType, int maxValue) {
    GranuleChannelCoding g = zeroRecord(blockType);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    if (blockType == 2) {
        const int bands = uni(0, 13);
        g.codedLines = 3 * mp3::sfbShort(sr)[bands];
        const int edge = mp3::sfbShort(sr)[bands];
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < edge; ++i) {
                const double fall = 1.0 - double(i) / 192.0;
                const int v = uni(0, 4) == 0 ? 0 : std::min(8206, uni(0, int(maxValue * fall * fall) + 1));
                g.quant[w * 192 + i] = uni(0, 1) ? v : -v;
            }
    } else {
        const int bands = uni(0, 22);
        g.codedLines = mp3::sfbLong(sr)[bands];
        const int ones = uni(0, g.codedLines);
        for (int i = 0; i < g.codedLines; ++i) {
            int v;
            if (i < ones) {
                const double fall = 1.0 - double(i) / std::max(ones, 1);
                v = uni(0, int(maxValue * fall * fall * fall));
            } else {
                v = uni(0, 2) == 0;
            }
            g.quant[i] = uni(0, 1) ? v : -v;
        }
    }
    const int n = blockType == 2 ? 36 : 21;
    for (int i = 0; i < 39; ++i) g.scalefac[i] = mp3::kNoScalefactor;
    const int lim1 = uni(0, 1) ? 15 : uni(0, 15), lim2 = uni(0, 1) ? 7 : uni(0, 7);
    const int half = blockType == 2 ? 18 : 11;
    for (int i = 0; i < n; ++i) g.scalefac[i] = uni(0, 5) == 0 ? mp3::kNoScalefactor : uni(0, i < half ? lim1 : lim2);
    g.globalGain = uni(-150, 105);
    g.scalefacScale = uni(0, 1);
    for (int w = 0; w < 3; ++w) g.subblockGain[w] = blockType ? uni(0, 7) : 0;
    return g;
}

// What a test handed to the writer for one frame.
struct Sent {
    GranuleChannelCoding gr[2][2];
    int32_t counted[2][2] = {};   // part2_3Length as counted, before stuffing
    int index = 0, padding = 0;
    int32_t mainDataBegin = 0;
    int32_t result = 0;
    std::vector<uint8_t> ancillaryTail;  // bytes expected at the very end of the frame's main data
    bool marker = false;
};

class Driver {
public:
    Driver(int mode, int32_t sampleRate, bool crc, int ancillaryMode = 0, int paddingMode = 0,
           int32_t bitRate = 192000)
        : ancillaryMode_(ancillaryMode) {
        ok = writer.open(mode, bitRate, sampleRate, crc, 1, 0, 1, ancillaryMode) == 0 &&
             control.open(bitRate, sampleRate, paddingMode) == 0;
        sr = writer.sampleRateIndex();
    }

    int channels() const { return writer.channels(); }
    int32_t hsi() const { return writer.headerAndSideInfoBits(); }

    // Bits the audio of the next frame may use with ancBits reserved.
    int32_t available(int index, int padding, int32_t ancBits) const {
        return writer.reservoirBits() + mp3::frameBitsOf(index, sampleRate()) + 8 * padding - hsi() - ancBits;
    }
    int32_t sampleRate() const { return sr == 0 ? 44100 : 48000; }

    // Counts every record, shrinking the coded range of the largest ones until the frame fits
    // `budget` bits.
    void fit(GranuleChannelCoding gr[2][2], int32_t budget, int search = 0) {
        for (;;) {
            int32_t total = 0, worst = -1;
            int wg = 0, wc = 0;
            bool bad = false;
            for (int g = 0; g < 2; ++g)
                for (int c = 0; c < channels(); ++c) {
                    int32_t bits = mp3::countGranuleBits(gr[g][c], sr, search);
                    if (bits < 0 || bits > 4092) {  // what the coding loop would never hand over
                        bits = 1 << 20;
                        bad = true;
                    }
                    total += bits;
                    if (bits > worst) { worst = bits; wg = g; wc = c; }
                }
            if ((total <= budget || worst == 0) && !bad) return;
            // Drop the top band of the costliest record (all of it once nothing is left).
            GranuleChannelCoding& r = gr[wg][wc];
            int edge = 0;
            if (r.blockType == 2) {
                for (int b = 0; b <= mp3::kShortBands; ++b)
                    if (3 * mp3::sfbShort(sr)[b] < r.codedLines) edge = 3 * mp3::sfbShort(sr)[b];
            } else {
                for (int b = 0; b <= mp3::kLongBands; ++b)
                    if (mp3::sfbLong(sr)[b] < r.codedLines) edge = mp3::sfbLong(sr)[b];
            }
            if (r.codedLines == 0)
                for (int i = 0; i < 39; ++i) r.scalefac[i] = 0;
            r.codedLines = edge;
        }
    }

    // Writes one frame at the frame control's choice.
    int32_t write(GranuleChannelCoding gr[2][2], const std::vector<uint8_t>& anc, int32_t* count,
                  int32_t ancBits, int32_t* marker, Sent* sent = nullptr) {
        int index, padding;
        if (forcedIndex) { index = forcedIndex; padding = 0; }
        else control.choose(&index, &padding);
        Sent s;
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < channels(); ++c) s.counted[g][c] = gr[g][c].part2_3Length;
        s.index = index;
        s.padding = padding;
        s.mainDataBegin = writer.reservoirBits() / 8;
        const int32_t before = count ? *count : 0;
        const bool markerAsked = marker && *marker > 0;
        int32_t accounts[2];
        uint8_t buffer[16384];
        int32_t produced = 0;
        s.result = writer.writeFrame(gr, index, padding, 1, anc.empty() ? nullptr : anc.data(), count, ancBits,
                                     marker, buffer, outputCapacity, &produced, accounts);
        lastAccounts[0] = accounts[0];
        lastAccounts[1] = accounts[1];
        output.insert(output.end(), buffer, buffer + produced);
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < channels(); ++c) s.gr[g][c] = gr[g][c];
        s.marker = markerAsked && marker && *marker == 0;
        if (s.marker) {
            uint8_t m[mp3::kMarkerBytes];
            mp3::makeSyncMarker(m);
            s.ancillaryTail.assign(m, m + mp3::kMarkerBytes);
        }
        const int32_t placed = count ? before - *count : 0;
        if (placed > 0) {
            if (ancillaryMode_ == mp3::kAncillaryFramed) {
                std::vector<uint8_t> f(size_t(placed) + 3);
                mp3::frameAncillary(anc.data(), placed, f.data());
                s.ancillaryTail.insert(s.ancillaryTail.end(), f.begin(), f.end());
            } else {
                s.ancillaryTail.insert(s.ancillaryTail.end(), anc.begin(), anc.begin() + placed);
            }
        }
        if (s.result >= 0) frames.push_back(s);
        if (sent) *sent = s;
        return s.result;
    }

    void flush() {
        uint8_t buffer[65536];
        int32_t produced = 0;
        reservoirAtFlush = writer.reservoirBits() / 8;
        writer.flush(buffer, sizeof buffer, &produced);
        output.insert(output.end(), buffer, buffer + produced);
    }

    bool ok = false;
    int sr = 0;
    int forcedIndex = 0;
    int32_t outputCapacity = 16384;
    int32_t lastAccounts[2] = {0, 0};
    int32_t reservoirAtFlush = 0;  // bytes after the last frame's data that the flush zeroed
    mp3::FrameWriter writer;
    mp3::FrameSizeControl control;
    std::vector<uint8_t> output;
    std::vector<Sent> frames;

private:
    int ancillaryMode_;
};

}  // namespace writertest

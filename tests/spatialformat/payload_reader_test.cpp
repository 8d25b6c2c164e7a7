// Reading the side information back: code-word tables, the packet locator, damaged payloads and
// round trips of hand-shaped cue sets that force escapes, both pairings and the LFE set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cue_coding.h"
#include "cue_decode_books.h"
#include "packet_locator.h"
#include "spatial_packet.h"
#include "spatial_payload_reader.h"
#include "spatial_payload_writer.h"

using namespace velmora;

namespace {

// Every pair and band starts at the centre of both scales, with each band's icc at kIccTop, so a
// case only has to set the cues it wants to stand out.
CueSet centreSet() {
    CueSet s;
    std::memset(s.fine, kFineCentre, sizeof s.fine);
    std::memset(s.coarse, kCoarseCentre, sizeof s.coarse);
    std::memset(s.icc, kIccTop, sizeof s.icc);
    return s;
}

// Keeps coarse tied to fine as (fine + 1) / 2, capped at 8: fine 5 gives 3, fine 16 gives 8, fine
// 0 gives 0.
void setFine(CueSet& s, int pair, int band, int fine) {
    s.fine[pair][band] = uint8_t(fine);
    s.coarse[pair][band] = uint8_t((fine + 1) / 2 > 8 ? 8 : (fine + 1) / 2);
}

// Four bytes more than the payload hold the header; the length written back is not checked, only
// the return value.
std::vector<uint8_t> packetOf(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> packet(payload.size() + 4);
    int32_t n = 0;
    EXPECT_EQ(wrapPacket(payload.data(), int32_t(payload.size()), packet.data(), &n), 1);
    return packet;
}

// Neutral means equal to neutralSpatialPayload in the active, fine, coarse and icc arrays, with no
// coherence and neither frame marked refined.
bool isNeutral(const SpatialPayload& p) {
    const SpatialPayload n = neutralSpatialPayload();
    return std::memcmp(p.active, n.active, sizeof n.active) == 0 && std::memcmp(p.fine, n.fine, sizeof n.fine) == 0 &&
           std::memcmp(p.coarse, n.coarse, sizeof n.coarse) == 0 && std::memcmp(p.icc, n.icc, sizeof n.icc) == 0 &&
           !p.hasCoherence && !p.refined[0] && !p.refined[1];
}

}  // namespace

TEST(CueDecodeBooksTest, EveryCodeWordOfEveryBookIsFoundOnceAndNoWordPrefixesAnother) {
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 2; ++v)
            for (int p = 0; p < 2; ++p)
                for (int l = 0; l < 4; ++l) {
                    const CueCodebook& book = cueCodebook(f, v, p, l);
                    const CueDecodeBook& d = cueDecodeBook(f, v, p, l);
                    // A book with largest absolute value lav has (lav + 1) squared entries, one
                    // for each pair of values from 0 to lav.
                    const int n = (book.lav + 1) * (book.lav + 1);
                    for (int i = 0; i < n; ++i) {
                        const CueCode& c = book.entries[i];
                        ASSERT_GT(c.length, 0);
                        // -2 is neither a symbol index nor the escape symbol, so a word that is
                        // missing from the decode book fails the check below.
                        int found = -2;
                        // The decode book groups its words by length, with lengthStart[L] to
                        // lengthStart[L + 1] holding the words of L bits, so only that range is
                        // searched.
                        for (int k = d.lengthStart[c.length]; k < d.lengthStart[c.length + 1]; ++k)
                            if (d.words[k] == c.bits) found = d.symbols[k];
                        EXPECT_EQ(found, cueIsEscape(book, c) ? kCueEscapeSymbol : i) << f << v << p << l << " entry " << i;
                    }
                    // Prefix-free: no shorter word is the head of a longer one.
                    const int total = d.lengthStart[kCueMaxCodeLength + 1];
                    for (int a = 0; a < total; ++a)
                        for (int b = 0; b < total; ++b) {
                            // Finds each word's length by moving up lengthStart until its index
                            // falls inside the range.
                            int la = 0, lb = 0;
                            while (d.lengthStart[la + 1] <= a) ++la;
                            while (d.lengthStart[lb + 1] <= b) ++lb;
                            if (a == b || la >= lb) continue;
                            // Dropping the lb - la low bits of the longer word leaves its first la
                            // bits, which must differ from the shorter word.
                            EXPECT_NE(d.words[b] >> (lb - la), d.words[a]) << f << v << p << l;
                        }
                }
}

TEST(PacketLocatorTest, Cases) {
    const std::vector<uint8_t> payload = {0x60, 0x36, 0xF6, 0x80, 0x80};
    const std::vector<uint8_t> good = packetOf(payload);
    std::vector<uint8_t> badCrc = good;
    // Flipping one bit of the CRC's low byte makes the check fail while the length stays valid.
    badCrc[3] ^= 0x01;
    std::vector<uint8_t> tooLong = good;
    // Raising the four length bits in byte 2 gives a length that no longer fits the 9 bytes of the
    // packet.
    tooLong[2] = uint8_t((tooLong[2] & 0x0F) | 0xF0);  // length 0x3F... past the end
    const std::vector<uint8_t> empty = packetOf({});  // a whole packet of 4 bytes
    struct Case {
        const char* name;
        std::vector<uint8_t> ancillary;
        int32_t start;  // -1: none
        std::vector<uint8_t> rest;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Both fillers hold a stray 0xCF, so a locator that trusts the first byte alone would start at
    // the wrong place.
    const std::vector<uint8_t> before = {0x11, 0xCF, 0x35}, after = {0x00, 0xCF};
    const Case cases[] = {
        {"alone", good, 0, {}},
        {"with bytes around it", cat({before, good, after}), 3, cat({before, after})},
        {"bad CRC, then a good one", cat({badCrc, good}), int32_t(badCrc.size()), badCrc},
        {"bad CRC only", badCrc, -1, badCrc},
        {"length past the end", tooLong, -1, tooLong},
        {"exactly four bytes", empty, -1, empty},
        {"empty packet then more bytes", cat({empty, {0x00}}), 0, {0x00}},
        {"nothing", {}, -1, {}},
    };
    for (const Case& c : cases) {
        LocatedPacket found;
        // found is passed to ancillaryWithoutPacket even when nothing was located; the
        // expectations then ask for every byte back unchanged.
        const bool ok = locateSpatialPacket(c.ancillary.data(), int32_t(c.ancillary.size()), found);
        EXPECT_EQ(ok, c.start >= 0) << c.name;
        if (ok) {
            EXPECT_EQ(found.start, c.start) << c.name;
            // The payload pointer points into the caller's buffer, four bytes past the start of
            // the packet.
            EXPECT_EQ(found.payload, c.ancillary.data() + c.start + 4) << c.name;
        }
        std::vector<uint8_t> rest(c.ancillary.size() + 1);
        const int32_t n = ancillaryWithoutPacket(c.ancillary.data(), int32_t(c.ancillary.size()), found, rest.data());
        rest.resize(size_t(n));
        EXPECT_EQ(rest, c.rest) << c.name;
    }
}

// Found by fuzzing: a frequency-pair read that stops early must not leave unwritten values in the
// output or in the memory of the previous frame.
TEST(PayloadReaderTest, FailedReadLeavesNeutralOutputAndKeepsThePreviousFrame) {
    CueSet a = centreSet(), b = centreSet();
    // Only frame 1 of pair 0 moves off centre, with bands running 0 to 16 and then starting again,
    // so the good read leaves values in the remembered levels.
    for (int band = 0; band < kCueBands; ++band) setFine(b, 0, band, band % 17);
    BitWriter w;
    const int32_t n = writeSpatialPayload(w, a, b, 261);
    SpatialPayloadReader reader;
    SpatialPayload out;
    ASSERT_EQ(reader.read(w.data(), n, out), PayloadStatus::kOk);
    uint8_t remembered[kCueLevelPairs][kCueBands];
    // The levels the reader keeps from the last good frame are copied out here, to compare with
    // after each failed read.
    for (int p = 0; p < kCueLevelPairs; ++p) std::memcpy(remembered[p], reader.previousLevels(p), kCueBands);

    const std::vector<std::vector<uint8_t>> damaged = {{0x57, 0xF4, 0x7C}, {0x57}, {0x60, 0x36}, {0x00}};
    for (const auto& bytes : damaged) {
        // Each damaged input must fail, leave out equal to the neutral payload, and leave the
        // remembered levels as the good read left them.
        EXPECT_NE(reader.read(bytes.data(), int32_t(bytes.size()), out), PayloadStatus::kOk);
        EXPECT_TRUE(isNeutral(out));
        for (int p = 0; p < kCueLevelPairs; ++p)
            EXPECT_EQ(std::memcmp(remembered[p], reader.previousLevels(p), kCueBands), 0) << "pair " << p;
    }
    EXPECT_EQ(reader.read(nullptr, 0, out), PayloadStatus::kTruncated);
}

TEST(PayloadReaderTest, HandShapedSetsReadBackToTheSameIndices) {
    struct Case {
        const char* name;
        CueSet f0, f1;
    };
    std::vector<Case> cases;
    {
        // One jump of the full range between neighbouring bands: LAV 8 with a rare pair.
        Case c{"one large jump", centreSet(), centreSet()};
        setFine(c.f0, 1, 9, 16);
        setFine(c.f0, 1, 10, 0);
        setFine(c.f1, 3, 4, 0);
        cases.push_back(c);
    }
    {
        // Frame 1 far from frame 0 but both smooth over frequency: frequency pairs pay.
        Case c{"smooth frames far apart", centreSet(), centreSet()};
        for (int band = 0; band < kCueBands; ++band)
            for (int p : {0, 1, 3, 4}) {
                // Both frames change slowly over bands but are far apart: at band 0 they are 2 and
                // 14.
                setFine(c.f0, p, band, 2 + (band / 4));
                setFine(c.f1, p, band, 14 - (band / 4));
            }
        cases.push_back(c);
    }
    {
        // The same rough shape in both frames: time pairs pay.
        Case c{"rough shape held over time", centreSet(), centreSet()};
        for (int band = 0; band < kCueBands; ++band)
            for (int p = 0; p < kCueLevelPairs; ++p) {
                // Neighbouring bands jump (band 1 gives 7, band 2 gives 14, band 3 gives 4) while
                // frame 1 repeats frame 0 exactly.
                setFine(c.f0, p, band, (band * 7 + p) % 17);
                setFine(c.f1, p, band, (band * 7 + p) % 17);
            }
        cases.push_back(c);
    }
    {
        Case c{"LFE only", centreSet(), centreSet()};
        setFine(c.f0, kCueLfePair, 0, 0);
        setFine(c.f1, kCueLfePair, 0, 16);
        // Frame 1's icc cycles through 0 to 7 over the bands, so the coherence data are not all at
        // the top value.
        for (int band = 0; band < kCueBands; ++band) c.f1.icc[band] = uint8_t(band % 8);
        cases.push_back(c);
    }
    // The resolution by budget (both frames alike) and given per frame: the reader takes each
    // frame's refinement flag on its own.
    struct Resolution {
        int32_t budget;  // -1: per frame
        bool refine[2];
    };
    // Budgets 0, 261 and 100000 let the writer choose one resolution for both frames; the last two
    // entries give it per frame, in both orders.
    const Resolution resolutions[] = {{0, {}}, {261, {}}, {100000, {}}, {-1, {true, false}}, {-1, {false, true}}};
    for (const Case& c : cases)
        for (const Resolution& r : resolutions) {
            BitWriter w;
            PayloadInfo info;
            const int32_t n = r.budget >= 0 ? writeSpatialPayload(w, c.f0, c.f1, r.budget, &info)
                                            : writeSpatialPayload(w, c.f0, c.f1, r.refine, &info);
            ASSERT_GT(n, 0) << c.name;
            SpatialPayloadReader reader;
            SpatialPayload out;
            ASSERT_EQ(reader.read(w.data(), n, out), PayloadStatus::kOk) << c.name << " budget " << r.budget;
            const CueSet* in[2] = {&c.f0, &c.f1};
            for (int f = 0; f < 2; ++f) {
                // With a budget, the writer reports one refined flag in info for both frames;
                // otherwise each frame has the flag it was given.
                const bool refined = r.budget >= 0 ? info.refined : r.refine[f];
                bool offCentre = false;
                for (int p = 0; p < kCueLevelPairs; ++p)
                    for (int band = 0; band < cueBandsOfPair(p); ++band) {
                        // A refined frame is compared by splitCoarse of its fine value, and an
                        // unrefined one by its coarse value.
                        const int sent = refined ? splitCoarse(in[f]->fine[p][band]) : in[f]->coarse[p][band];
                        offCentre |= sent != kCoarseCentre;
                        if (refined) EXPECT_EQ(out.fine[f][p][band], in[f]->fine[p][band]) << c.name;
                        else EXPECT_EQ(out.coarse[f][p][band], in[f]->coarse[p][band]) << c.name;
                    }
                // Output marks a frame refined only when it was sent refined and at least one of
                // its sent values is off centre, so an all-centre frame reads back unrefined.
                EXPECT_EQ(out.refined[f], refined && offCentre) << c.name << " frame " << f;
            }
            // icc is compared over all kCueBands bands of both frames, whatever the resolution.
            for (int f = 0; f < 2; ++f) EXPECT_EQ(std::memcmp(out.icc[f], in[f]->icc, kCueBands), 0) << c.name;
        }
}

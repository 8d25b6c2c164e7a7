/*
 * Decodes a stream's own channels frame by frame, finds the side-information packet in each
 * frame's ancillary bytes and turns it into a timeline of cue sets, plus packet counts and sizes.
 * For every MP3 frame that yields samples, surveyStream appends kCueFramesPerPacket entries to
 * `cues`: copies of the payload when the packet reads, entries left invalid otherwise, so the
 * timeline stays aligned with time. cueStatistics then averages that timeline over its valid
 * entries only. cueBandRange turns a band of the ERB partition into a frequency range in Hz for
 * the given sample rate.
 */
#include "cue_survey.h"

#include <algorithm>
#include <cmath>

#include "mp3_stream.h"
#include "packet_locator.h"
#include "progress_line.h"
#include "spatial_payload_reader.h"

using namespace velmora;

bool surveyStream(const std::string& name, StreamSurvey& out, std::string& problem, cli::ProgressLine& progress) {
    Mp3Stream stream;
    // The stream's own channels: no synthesis, so each frame's packet stays in its ancillary bytes.
    if (!stream.open(name, 0)) {
        problem = stream.problem();
        return false;
    }
    // Reset before filling, so a survey object reused for a second stream starts from zero counts
    // and an empty timeline.
    out = StreamSurvey{};
    out.info = stream.info();
    std::vector<float> pcm(kSurdecMaxFrameFloats);
    std::vector<uint8_t> ancillary(kSurdecMaxAncillaryBytes);
    SpatialPayloadReader reader;
    SpatialPayload payload;
    // Clamped to at least 1 so the per-channel division below can never divide by zero; with two
    // channels, 2304 produced values count as 1152 sample frames.
    const int32_t channels = std::max(1, int32_t(out.info.streamChannels));
    for (;;) {
        uint32_t produced = 0, ancillaryBytes = 0;
        const Mp3Stream::Step step = stream.next(pcm.data(), uint32_t(pcm.size()), &produced, nullptr, ancillary.data(),
                                                 uint32_t(ancillary.size()), &ancillaryBytes);
        if (step == Mp3Stream::Step::kError) {
            problem = stream.problem();
            return false;
        }
        if (step == Mp3Stream::Step::kEnd) break;
        // Progress by bytes when the stream length is known, otherwise by the seconds decoded so
        // far.
        if (stream.streamBytes() > 0)
            progress.fraction(double(stream.consumed()), double(stream.streamBytes()));
        else
            progress.amount(out.seconds(), "s");
        // A step without samples counts as no frame and adds no cues.
        if (produced == 0) continue;
        ++out.frames;
        out.sampleFrames += produced / uint32_t(channels);

        // Entries start invalid, so a frame without a located packet, or with an unreadable one,
        // still adds its kCueFramesPerPacket invalid entries.
        CueFrame frames[kCueFramesPerPacket];
        LocatedPacket packet;
        if (locateSpatialPacket(ancillary.data(), int32_t(ancillaryBytes), packet)) {
            if (reader.read(packet.payload, packet.payloadBytes, payload) == PayloadStatus::kOk) {
                // packetMin starts at 0, so the first valid packet sets it directly instead of
                // taking the minimum.
                out.packetMin = out.packets == 0 ? packet.length : std::min(out.packetMin, packet.length);
                out.packetMax = std::max(out.packetMax, packet.length);
                out.packetBytes += packet.length;
                ++out.packets;
                for (int g = 0; g < kCueFramesPerPacket; ++g) {
                    CueFrame& f = frames[g];
                    f.valid = true;
                    f.refined = payload.refined[g];
                    std::copy(payload.active[g], payload.active[g] + kCueChannels, f.active);
                    for (int p = 0; p < kCueLevelPairs; ++p)
                        std::copy(payload.fine[g][p], payload.fine[g][p] + kCueBands, f.fine[p]);
                    std::copy(payload.icc[g], payload.icc[g] + kCueBands, f.icc);
                }
            } else {
                // Only packets that were located but rejected by the reader count here; frames
                // where no packet is located are counted nowhere.
                ++out.unreadable;
            }
        }
        out.cues.insert(out.cues.end(), frames, frames + kCueFramesPerPacket);
    }
    out.streamBytes = stream.consumed();
    return true;
}

BandRange cueBandRange(const ErbPartition& bands, int band, int sampleRate) {
    // Width of one bin of the 1024-point transform; at 48000 Hz it is 46.875 Hz. A band whose
    // first bin is 4 and whose edge is 8 then spans 3.5 × 46.875 = 164.1 Hz to 7.5 × 46.875 =
    // 351.6 Hz.
    const double bin = double(sampleRate) / 1024.0;
    return {std::max(0.0, (bands.first(band) - 0.5) * bin), std::min(sampleRate / 2.0, (bands.edges[band] - 0.5) * bin)};
}

// Activity and coherence are averaged over all valid entries, but a pair's level only over the
// entries where its channel is active, and only over that pair's own bands.
CueStatistics cueStatistics(const std::vector<CueFrame>& cues) {
    CueStatistics s;
    int64_t refined = 0, active[kCueChannels] = {};
    double coherence[kCueBands] = {}, sum[kCueLevelPairs][kCueBands] = {}, squares[kCueLevelPairs][kCueBands] = {};
    for (const CueFrame& f : cues) {
        if (!f.valid) continue;
        ++s.frames;
        refined += f.refined;
        for (int c = 0; c < kCueChannels; ++c) active[c] += f.active[c];
        // Divided by kIccTop so that each entry adds its coherence as a share of the top index.
        for (int b = 0; b < kCueBands; ++b) coherence[b] += f.icc[b] / double(kIccTop);
        for (int p = 0; p < kCueLevelPairs; ++p) {
            if (!f.active[p + 1]) continue;  // pair p is channel p + 1 against L
            for (int b = 0; b < cueBandsOfPair(p); ++b) {
                const double db = cueLevelDb(f.fine[p][b]);
                sum[p][b] += db;
                squares[p][b] += db * db;
                ++s.level[p][b].count;
            }
        }
    }
    // Without a valid entry, everything stays zero and no division by zero happens.
    if (s.frames == 0) return s;
    s.refinedShare = double(refined) / double(s.frames);
    for (int c = 0; c < kCueChannels; ++c) s.activity[c] = double(active[c]) / double(s.frames);
    for (int b = 0; b < kCueBands; ++b) s.coherence[b] = coherence[b] / double(s.frames);
    for (int p = 0; p < kCueLevelPairs; ++p)
        for (int b = 0; b < cueBandsOfPair(p); ++b) {
            CueStatistics::Level& l = s.level[p][b];
            if (l.count == 0) continue;
            l.mean = sum[p][b] / double(l.count);
            // Variance as mean of squares minus squared mean, clamped at 0 because rounding can
            // leave it slightly negative when every value is equal.
            l.spread = std::sqrt(std::max(0.0, squares[p][b] / double(l.count) - l.mean * l.mean));
        }
    return s;
}

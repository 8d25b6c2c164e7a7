// velmora_info FILE.mp3 [--plot FILE.png] [-q]
// Describes an MP3 stream and its spatial side information: frames, sample rate, bit rate,
// duration, the frames carrying a valid packet and the packet sizes, and the cues per channel
// and band (activity, level against L, coherence); --plot draws the level cues over time.
// The report goes to standard output, the progress line and errors to standard error.
#include <algorithm>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "cue_bands.h"
#include "cue_plot.h"
#include "cue_survey.h"
#include "png_writer.h"
#include "progress_line.h"

namespace {

using namespace velmora;

constexpr const char* kUsage =
    "usage: velmora_info FILE.mp3 [--plot FILE.png] [-q]\n"
    "Describes an MP3 or Velmora file: frames, sample rate, bit rate, duration, the frames that\n"
    "carry spatial side information, its packet sizes and the cues per channel and band.\n"
    "  FILE.mp3          the MP3 file, or - for the standard input\n"
    "  --plot FILE.png   also draw the level cues over time as a picture\n"
    "  -q                no progress line\n"
    "  --help            this text\n"
    "  --version         the version\n";
const cli::Program kProgram{"velmora_info", kUsage};

// Indexed by cue channel; entry 0, L, is the reference that every level pair is measured against.
const char* const kChannelNames[kCueChannels] = {"L", "R", "C", "LFE", "Ls", "Rs"};

// Keeps what follows the last slash or backslash, so "dir\\a.mp3" gives "a.mp3"; it becomes the
// plot's title.
std::string baseName(const std::string& path) {
    if (path == cli::kStandardStream) return "standard input";
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Prints the stream summary from the survey's counters; every ratio is guarded so that an empty
// count prints no division by zero.
void printStream(const std::string& name, const StreamSurvey& s) {
    const double seconds = s.seconds();
    std::printf("file          %s\n", name == cli::kStandardStream ? "standard input" : name.c_str());
    std::printf("stream        MPEG audio Layer III, %d channel%s, %d Hz\n", int(s.info.streamChannels),
                s.info.streamChannels == 1 ? "" : "s", int(s.info.sampleRate));
    std::printf("frames        %lld\n", (long long)s.frames);
    std::printf("duration      %.3f s (%lld samples per channel)\n", seconds, (long long)s.sampleFrames);
    std::printf("bit rate      %d kbit/s", int(s.info.bitrate / 1000));
    // The mean is taken from the bytes actually read, for example 240000 bytes over 10 s gives
    // 192.0 kbit/s, which can differ from the header rate printed before it.
    if (seconds > 0) std::printf(" (mean %.1f kbit/s over the stream)", double(s.streamBytes) * 8.0 / seconds / 1000.0);
    std::printf("\n");
    // For example 380 packets in 400 frames gives 95.0 %; with no frames the share stays 0.
    const double share = s.frames > 0 ? 100.0 * double(s.packets) / double(s.frames) : 0.0;
    std::printf("side info     %lld of %lld frames carry a valid spatial packet (%.1f %%)", (long long)s.packets,
                (long long)s.frames, share);
    if (s.unreadable > 0) std::printf("; %lld more packets cannot be read", (long long)s.unreadable);
    std::printf("\n");
    // Sizes appear only when some packet was valid, since the mean divides by the packet count.
    if (s.packets > 0)
        std::printf("packet size   min %d, mean %.1f, max %d bytes\n", int(s.packetMin),
                    double(s.packetBytes) / double(s.packets), int(s.packetMax));
}

// Prints nothing when the statistics saw no analysis frames, so a plain MP3 gets only the stream
// summary.
void printCues(const StreamSurvey& s) {
    const CueStatistics st = cueStatistics(s.cues);
    if (st.frames == 0) return;
    std::printf("level steps   3 dB in %.1f %% of the analysis frames, 6 dB in the rest\n", 100.0 * st.refinedShare);
    std::printf("\nactivity      share of the %lld analysis frames with side information\n ", (long long)st.frames);
    for (int c = 0; c < kCueChannels; ++c) std::printf("  %s %.1f %%", kChannelNames[c], 100.0 * st.activity[c]);
    std::printf("\n\nlevels        against L in dB, mean and spread over the frames the channel is active in\n");
    std::printf("band        Hz");
    // Pair p compares channel p + 1 with L, so the column heads skip L itself.
    for (int p = 0; p < kCueLevelPairs; ++p) std::printf("  %11s", kChannelNames[p + 1]);
    std::printf("  coherence\n");
    ErbPartition bands;
    // If no band edges can be made for this sample rate, each row keeps its number and an
    // 11-character blank, so the columns stay aligned.
    const bool haveBands = makeCueBands(s.info.sampleRate, bands);
    for (int b = 0; b < kCueBands; ++b) {
        if (haveBands && b < bands.count) {
            const BandRange r = cueBandRange(bands, b, s.info.sampleRate);
            std::printf("%4d %5.0f-%-5.0f", b, r.low, r.high);
        }
        else
            std::printf("%4d %11s", b, "");
        for (int p = 0; p < kCueLevelPairs; ++p) {
            const CueStatistics::Level& l = st.level[p][b];
            // A dash fills bands beyond what the pair carries and bands where the channel was
            // never active; both cases keep the 11-character width of "%6.1f %4.1f".
            if (b >= cueBandsOfPair(p) || l.count == 0)
                std::printf("  %11s", "-");
            else
                std::printf("  %6.1f %4.1f", l.mean, l.spread);
        }
        // Coherence is printed for every band, with or without level figures.
        std::printf("  %9.2f\n", st.coherence[b]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // "--plot" is declared as an option that takes a value.
    const cli::CommandLine line(argc, argv, {}, {"--plot"});
    if (cli::answerHelpOrVersion(line, kProgram)) return cli::kSuccess;
    if (!line.problem().empty()) return cli::usageError(kProgram, line.problem());
    if (line.operands().size() != 1) return cli::usageError(kProgram, "one MP3 file is needed");
    const std::string name = line.operands()[0];
    const std::string plot = line.value("--plot");

    StreamSurvey survey;
    std::string problem;
    {
        // The progress line lives only inside this block, so it ends before the report is printed.
        cli::ProgressLine progress("Reading", line.quiet());
        if (!surveyStream(name, survey, problem, progress)) {
            // Clearing first keeps the error message off the progress line.
            progress.clear();
            return cli::fail(kProgram, problem);
        }
    }
    // A survey that succeeds but finds no decodable frame is still a failure.
    if (survey.frames == 0) return cli::fail(kProgram, "no decodable audio frames in '" + name + "'");
    printStream(name, survey);
    printCues(survey);
    // Flushing here puts the report on standard output before any plot error reaches standard
    // error.
    std::fflush(stdout);
    // The report stands for a plain MP3 too; only the picture needs side information.
    if (!plot.empty() && survey.packets == 0)
        return cli::fail(kProgram, "no spatial side information to plot in '" + name + "'");
    // The plot is drawn only after the report, and only when a file name was given.
    if (!plot.empty() && !png::write(plot, drawCuePlot(survey, baseName(name))))
        return cli::fail(kProgram, "cannot write '" + plot + "'");
    return cli::kSuccess;
}

// velmora_play [-q] PLUGIN COMMAND... - a test host for the player's input plug-ins (in_velmora).
// Loads the plug-in, fills the host's slots with its own simulated output module, visualisation
// and DSP (velmora_play_output.cpp), calls Init, runs the commands in order from its own thread
// as a user would, then Stop (when something plays), Quit. Reports one line per result or event
// on standard output; while it waits for playback, a progress line on standard error (-q: none).
//
// Commands (arguments follow the command word):
//   record OUT.wav       write everything the plug-in hands the output to OUT.wav (16-bit)
//   speed X              playback clock rate relative to real time (default 1)
//   buffer MS            output buffer size (default 2000)
//   full 0|1             the output reports no free space
//   fail-open 0|1        the output's Open fails
//   dsp off|double|overclaim   the DSP doubles every frame (overclaim: reports 5x the frames)
//   play FILE            -> play <result>
//   stop | pause | unpause
//   paused               -> paused <IsPaused>
//   seek MS              SetOutputTime
//   time                 -> time <GetOutputTime>
//   length               -> length <GetLength>
//   wait-eof SECONDS     -> eof <count> | eof-timeout; handles messages meanwhile
//   wait-time MS SECONDS -> time-reached | time-timeout, once GetOutputTime >= MS
//   wait-written MS SECONDS   -> written-reached | written-timeout, once the output holds MS
//   sleep MS             waits, handling messages
//   info FILE            -> title <title> / length <ms> (GetFileInfo; "-" for the playing file)
//   infobox FILE         the message box is answered and reported
//   config CLICKS        dialog 101: click the control ids (comma-separated, "-" for none)
//   about CLICKS         dialog 105
//   hold MS              let the next dialog stay open MS before it is reported and clicked
//   instance plugin|program|none   what the host puts in the plug-in's instance slot (default:
//                        the plug-in's own module, as loaded)
//   hammer N FILE        N rounds of play, seek, pause, unpause and stop at random moments
//   counters             -> vis-calls <n> dsp-calls <n> vis-last <ms>
//   meta                 -> the plug-in record's version, description, extensions and flags
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "progress_line.h"
#include "velmora_play_desktop.h"
#include "velmora_play_log.h"
#include "velmora_play_output.h"

namespace velmora_play {

namespace cli = velmora::cli;

namespace {
std::mutex gLogLock;
}

void emitLine(const std::string& line) {
    std::lock_guard<std::mutex> g(gLogLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {

constexpr const char* kUsage =
    "usage: velmora_play [-q] PLUGIN COMMAND...\n"
    "Loads the player plug-in PLUGIN as the player does and runs the commands in order, reporting\n"
    "one line per result or event on standard output (see the head of tools/velmora_play.cpp):\n"
    "  record OUT.wav, speed X, buffer MS, full 0|1, fail-open 0|1, dsp off|double|overclaim,\n"
    "  play FILE, stop, pause, unpause, paused, seek MS, time, length, wait-eof SECONDS,\n"
    "  wait-time MS SECONDS, wait-written MS SECONDS, sleep MS, info FILE, infobox FILE,\n"
    "  config CLICKS, about CLICKS, hold MS, instance plugin|program|none, hammer N FILE, counters,\n"
    "  meta\n"
    "  -q         no progress line while waiting, only errors\n"
    "  --help     this text\n"
    "  --version  the version\n";
const cli::Program kProgram{"velmora_play", kUsage};

struct Host {
    LoadedPlugin plugin;
    VelmoraInModule* m = nullptr;
    OutputSettings output;
    bool playing = false;
    int holdMs = 0;
    bool quiet = false;
};

// Waits as waitUntil does, showing the playing time meanwhile (read ten times a second, so that
// the plug-in is asked no more often than a player's display asks it).
bool waitShowingTime(Host& h, const std::function<bool()>& done, int timeoutMs) {
    cli::ProgressLine progress("Playing", h.quiet);
    auto next = std::chrono::steady_clock::now();
    const bool reached = waitUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (!h.quiet && now >= next) {
                progress.amount(h.m->GetOutputTime() / 1000.0, "s");
                next = now + std::chrono::milliseconds(100);
            }
            return done();
        },
        timeoutMs);
    progress.clear();
    return reached;
}

std::vector<int> parseClicks(const std::string& list) {
    std::vector<int> clicks;
    if (list == "-") return clicks;
    size_t p = 0;
    while (p < list.size()) {
        size_t comma = list.find(',', p);
        if (comma == std::string::npos) comma = list.size();
        clicks.push_back(std::atoi(list.substr(p, comma - p).c_str()));
        p = comma + 1;
    }
    return clicks;
}

void sleepHandlingMessages(int ms) {
    waitUntil([] { return false; }, ms);
}

std::string extensionList(const char* list) {
    std::string out;
    while (list != nullptr && *list != '\0') {
        if (!out.empty()) out += "|";
        out += list;
        list += std::string(list).size() + 1;
    }
    return out;
}

void hammer(Host& h, int rounds, const std::string& file) {
    std::mt19937 rng(12345);
    auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    int started = 0;
    for (int i = 0; i < rounds; ++i) {
        std::string path = file;
        if (h.m->Play(path.data()) == 0) ++started;
        sleepHandlingMessages(pick(15));
        if (pick(2)) h.m->SetOutputTime(pick(h.m->GetLength() + 1));
        sleepHandlingMessages(pick(10));
        if (pick(3) == 0) {
            h.m->Pause();
            h.m->GetOutputTime();
            sleepHandlingMessages(pick(5));
            h.m->UnPause();
        }
        if (pick(2)) h.m->SetOutputTime(pick(h.m->GetLength() + 1));
        h.m->GetOutputTime();
        sleepHandlingMessages(pick(10));
        h.m->Stop();
    }
    emitLine("hammer " + std::to_string(rounds) + " started " + std::to_string(started));
}

// Runs one command starting at args[i]; returns the index after it, or 0 on a usage error.
size_t runCommand(Host& h, const std::vector<std::string>& a, size_t i) {
    const std::string& c = a[i];
    auto need = [&](size_t n) { return i + n < a.size(); };
    auto arg = [&](size_t n) -> std::string { return a[i + n]; };
    VelmoraInModule& m = *h.m;
    if (c == "record" && need(1)) {
        h.output.recordPath = arg(1);
        return i + 2;
    }
    if (c == "speed" && need(1)) {
        h.output.speed = std::atof(arg(1).c_str());
        return i + 2;
    }
    if (c == "buffer" && need(1)) {
        h.output.bufferMs = std::atoi(arg(1).c_str());
        return i + 2;
    }
    if (c == "full" && need(1)) {
        h.output.full = arg(1) == "1";
        return i + 2;
    }
    if (c == "fail-open" && need(1)) {
        h.output.failOpen = arg(1) == "1";
        return i + 2;
    }
    if (c == "dsp" && need(1)) {
        setDspMode(arg(1) == "double" ? DspMode::Double : arg(1) == "overclaim" ? DspMode::Overclaim : DspMode::Off);
        return i + 2;
    }
    if (c == "play" && need(1)) {
        std::string path = arg(1);
        const int r = m.Play(path.data());
        h.playing = r == 0;
        emitLine("play " + std::to_string(r));
        return i + 2;
    }
    if (c == "stop") {
        m.Stop();
        h.playing = false;
        emitLine("stopped");
        return i + 1;
    }
    if (c == "pause") {
        m.Pause();
        return i + 1;
    }
    if (c == "unpause") {
        m.UnPause();
        return i + 1;
    }
    if (c == "paused") {
        emitLine("paused " + std::to_string(m.IsPaused()));
        return i + 1;
    }
    if (c == "seek" && need(1)) {
        m.SetOutputTime(std::atoi(arg(1).c_str()));
        return i + 2;
    }
    if (c == "time") {
        emitLine("time " + std::to_string(m.GetOutputTime()));
        return i + 1;
    }
    if (c == "length") {
        emitLine("length " + std::to_string(m.GetLength()));
        return i + 1;
    }
    if (c == "wait-eof" && need(1)) {
        const int before = endOfFileCount();
        const bool ok =
            waitShowingTime(h, [before] { return endOfFileCount() > before; }, std::atoi(arg(1).c_str()) * 1000);
        emitLine(ok ? "eof " + std::to_string(endOfFileCount()) : "eof-timeout");
        return i + 2;
    }
    if (c == "wait-time" && need(2)) {
        const int target = std::atoi(arg(1).c_str());
        const bool ok =
            waitShowingTime(h, [&m, target] { return m.GetOutputTime() >= target; }, std::atoi(arg(2).c_str()) * 1000);
        emitLine(ok ? "time-reached" : "time-timeout " + std::to_string(m.GetOutputTime()));
        return i + 3;
    }
    if (c == "wait-written" && need(2)) {
        const long long target = std::atoll(arg(1).c_str());
        const bool ok =
            waitShowingTime(h, [target] { return outputState().writtenMs >= target; }, std::atoi(arg(2).c_str()) * 1000);
        emitLine(ok ? "written-reached" : "written-timeout " + std::to_string(outputState().writtenMs));
        return i + 3;
    }
    if (c == "sleep" && need(1)) {
        sleepHandlingMessages(std::atoi(arg(1).c_str()));
        return i + 2;
    }
    if (c == "info" && need(1)) {
        std::string path = arg(1) == "-" ? "" : arg(1);
        char title[300];
        std::snprintf(title, sizeof title, "(untouched)");
        int length = -12345;
        m.GetFileInfo(path.data(), title, &length);
        emitLine("title " + std::string(title));
        emitLine("length " + std::to_string(length));
        return i + 2;
    }
    if (c == "infobox" && need(1)) {
        std::string path = arg(1);
        answerMessageBox([&] { emitLine("infobox " + std::to_string(m.InfoBox(path.data(), m.hMainWindow))); });
        return i + 2;
    }
    if ((c == "config" || c == "about") && need(1)) {
        const int id = c == "config" ? 101 : 105;
        answerDialog(id, parseClicks(arg(1)), h.holdMs, [&] {
            if (c == "config")
                m.Config(m.hMainWindow);
            else
                m.About(m.hMainWindow);
        });
        return i + 2;
    }
    if (c == "instance" && need(1)) {
        m.hDllInstance = arg(1) == "none" ? nullptr : arg(1) == "program" ? programModule() : h.plugin.library;
        return i + 2;
    }
    if (c == "hold" && need(1)) {
        h.holdMs = std::atoi(arg(1).c_str());
        return i + 2;
    }
    if (c == "hammer" && need(2)) {
        hammer(h, std::atoi(arg(1).c_str()), arg(2));
        return i + 3;
    }
    if (c == "counters") {
        emitLine(hostCounters());
        return i + 1;
    }
    if (c == "meta") {
        emitLine("version " + std::to_string(m.version) + " description " + (m.description ? m.description : "") +
                 " extensions " + extensionList(m.FileExtensions) + " seekable " + std::to_string(m.is_seekable) +
                 " output " + std::to_string(m.UsesOutputPlug) + " ours " + std::to_string(m.IsOurFile((char*)"a.mp3")));
        return i + 1;
    }
    return 0;
}

}  // namespace
}  // namespace velmora_play

int main(int argc, char** argv) {
    using namespace velmora_play;
    // Options come before the plug-in; everything after it is a command.
    const cli::CommandLine line(argc, argv, {}, {}, true);
    if (cli::answerHelpOrVersion(line, kProgram)) return cli::kSuccess;
    if (!line.problem().empty()) return cli::usageError(kProgram, line.problem());
    if (line.operands().empty()) return cli::usageError(kProgram, "a plug-in is needed");
    const std::string pluginPath = line.operands()[0];
    Host h;
    h.quiet = line.quiet();
    std::string error;
    if (!loadPlugin(pluginPath.c_str(), h.plugin, error))
        return cli::fail(kProgram, "cannot load " + pluginPath + ": " + error);
    h.m = h.plugin.module;
    if (h.m->version != kInModuleVersion) {
        char version[16];
        std::snprintf(version, sizeof version, "0x%x", unsigned(h.m->version));
        return cli::fail(kProgram, pluginPath + " has interface version " + version);
    }
    h.m->hMainWindow = createMainWindow();
    h.m->hDllInstance = h.plugin.library;
    fillHostSlots(*h.m, h.output);
    h.m->Init();
    const std::vector<std::string> args(line.operands().begin() + 1, line.operands().end());
    int status = cli::kSuccess;
    for (size_t i = 0; i < args.size();) {
        const size_t next = runCommand(h, args, i);
        if (next == 0) {
            status = cli::fail(kProgram, "bad command at '" + args[i] + "'");
            break;
        }
        i = next;
    }
    if (h.playing) h.m->Stop();
    h.m->Quit();
    closeRecording();
    destroyMainWindow(h.m->hMainWindow);
    unloadPlugin(h.plugin);
    emitLine("done");
    return status;
}

/*
 * Builds and runs the test host for the plug-in. The HostDir constructor copies the host program,
 * and the strict host when it exists, into a private temporary folder. When a run cannot happen,
 * it records why in unavailable_ or strictUnavailable_. runHost starts a copied program with the
 * plug-in's path first and the caller's arguments after it, prefixed with wine in a wine build.
 * The captured standard output is split into the lines that HostRun's lookups search.
 */
#include "plugin_host.h"

#include <filesystem>

namespace ptest {
namespace {

#ifdef VELMORA_PLUGIN_WINE
constexpr bool kWine = true;
#else
constexpr bool kWine = false;
#endif

// Splits on '\n' and drops one trailing '\r' per line, so output with Windows line ends under wine
// compares equal to native output. A final newline adds no empty line, so "a\r\nb\n" gives {"a",
// "b"}, but "a\n\nb" keeps its empty middle line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string HostRun::value(const std::string& word) const {
    const std::vector<std::string> v = values(word);
    return v.empty() ? "" : v.front();
}

// A line matches only when the word is followed by a space or tab, so "time" does not pick up
// "time-reached", and a line that is just the word is skipped. The value starts one character
// after the word: "play 0" with word "play" gives "0".
std::vector<std::string> HostRun::values(const std::string& word) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.size() > word.size() && l.compare(0, word.size(), word) == 0 && (l[word.size()] == ' ' || l[word.size()] == '\t'))
            out.push_back(l.substr(word.size() + 1));
    return out;
}

bool HostRun::has(const std::string& line) const {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Standard error comes after every line, so failure messages show both streams.
std::string HostRun::all() const {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out + err;
}

HostDir::HostDir() {
    const std::string program = kWine ? vtest::win32Program("velmora_play") : vtest::builtProgram("tools/velmora_play");
    plugin_ = kWine ? vtest::win32Program("in_velmora") : vtest::builtProgram("plugin/in_velmora.so");
    // Either the host or the plug-in missing leaves the reason in unavailable_, and nothing is
    // copied.
    if (!vtest::fileExists(program) || !vtest::fileExists(plugin_)) {
        unavailable_ = kWine ? "no win32 build of the plug-in and its host at '" + vtest::win32Dir() + "'"
                             : "no plug-in build at " + vtest::builtProgram("");
        return;
    }
    if (kWine) {
        // The build tree's wine prefix (null graphics driver) is made ready by the test fixture.
        if (!vtest::haveTool("wine")) {
            unavailable_ = "wine is not installed";
            return;
        }
    }
    host_ = dir_.file(kWine ? "velmora_play.exe" : "velmora_play");
    std::error_code ec;
    std::filesystem::copy_file(program, host_, ec);
    // A failed copy sets unavailable_ but construction goes on, so strictUnavailable_ is still
    // filled in.
    if (ec) unavailable_ = "cannot copy the host: " + ec.message();
    const std::string strict =
        kWine ? vtest::win32Program("velmora_strict_host") : vtest::builtProgram("tests/plugin/strict_host/velmora_strict_host");
    strictHost_ = dir_.file(kWine ? "velmora_strict_host.exe" : "velmora_strict_host");
    // A missing or uncopyable strict host only sets strictUnavailable_; run() stays usable.
    if (!vtest::fileExists(strict) || !std::filesystem::copy_file(strict, strictHost_, ec))
        strictUnavailable_ = "no strict host at '" + strict + "'";
}

bool HostDir::wine() const { return kWine; }

std::string HostDir::hostPath(const std::string& unixPath) const {
    if (!kWine) return unixPath;
    // Wine maps Z: to the Unix root, so "/tmp/d/x.mp3" becomes "Z:\tmp\d\x.mp3".
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string HostDir::iniPath() const { return dir_.file("velmora_play.ini"); }

HostRun HostDir::run(const std::vector<std::string>& commands) const { return runHost(host_, commands); }

HostRun HostDir::runStrict(const std::vector<std::string>& arguments) const { return runHost(strictHost_, arguments); }

HostRun HostDir::runHost(const std::string& host, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv;
    if (kWine) argv.push_back("wine");
    argv.push_back(host);
    // The plug-in path always comes first, so commands from run() and arguments from runStrict()
    // both follow it.
    argv.push_back(hostPath(plugin_));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const vtest::RunResult r = vtest::run(argv);
    HostRun out;
    out.status = r.status;
    out.lines = splitLines(r.out);
    out.err = r.err;
    return out;
}

}  // namespace ptest

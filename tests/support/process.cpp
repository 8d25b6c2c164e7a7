/*
 * Runs child programs for tests and finds the files and folders they use. run forks, points the
 * child's standard input at a file or /dev/null and its two output streams at files in a TempDir,
 * sets a separate wine environment when argv[0] is "wine", executes, waits, then reads both files
 * back before the TempDir removes them. The location helpers each read an environment variable and
 * fall back to a compiled-in VTEST_ value when it is unset or empty; win32Program looks a target
 * up in the Windows build's list of programs, and withoutWineMessages drops wine's own lines from
 * captured text.
 */
#include "process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace vtest {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& stdinFile) {
    RunResult r;
    TempDir tmp;
    const std::string outPath = tmp.file("out"), errPath = tmp.file("err");
    pid_t pid = fork();
    // A failed fork returns the default result: status -1, with both streams empty.
    if (pid < 0) return r;
    if (pid == 0) {
        // If the input file cannot be opened, the child keeps the standard input it inherited.
        int in = open(stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (argv[0] == "wine") {
            // The Windows programs run in the build tree's own prefix, made ready before the first
            // test, never in whatever the machine's user has (or lacks) in the home directory.
            setenv("WINEPREFIX", winePrefix().c_str(), 1);
            setenv("WINEARCH", "win32", 1);
            setenv("WINEDLLOVERRIDES", "mscoree=;mshtml=", 1);
            setenv("WINEDEBUG", "-all", 1);  // wine's own diagnostics are not the program's output
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp returns only on failure; _exit then ends the child with 127 without running the
        // parent's exit handlers or flushing the stdio buffers it copied.
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    // Waiting is repeated until waitpid succeeds, so an interrupted wait does not lose the child's
    // status.
    while (waitpid(pid, &st, 0) < 0) {
    }
    // A child ended by a signal reports -1, the same as one that could not be started.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Output goes to files rather than pipes, so the parent can wait first and read afterwards
    // without the child blocking on a full pipe.
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    size_t start = 0;
    // Splits PATH at each colon; since start may equal the size, an empty last entry is tried too,
    // and an empty entry yields "/" + name, so "a::b" tries a/name, /name and b/name.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp replaces the XXXXXX in place; when it fails, path_ stays empty and the destructor
    // removes nothing.
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

long long fileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::string s = slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector skips fwrite; success needs both a full write and a clean close.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

namespace {
std::string setting(const char* variable, const char* builtIn) {
    const char* env = std::getenv(variable);
    // An empty variable counts as unset, so the built-in value is used.
    return env && *env ? env : builtIn;
}
}  // namespace

std::string sharedDir() {
    std::string dir = setting("VELMORA_SHARED_DIR", VTEST_SHARED_DIR);
    std::error_code ec;
    // The non-throwing is_directory is used, so a missing or unreadable folder just gives "".
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return "";
    return dir;
}

std::string builtProgram(const std::string& relative) { return setting("VELMORA_BUILD_DIR", VTEST_BUILD_DIR) + "/" + relative; }

std::string sourceDir() { return setting("VELMORA_SOURCE_DIR", VTEST_SOURCE_DIR); }

std::string win32Dir() { return setting("VELMORA_WIN32_DIR", VTEST_WIN32_DIR); }

std::string win32Program(const std::string& target) {
    const std::string dir = win32Dir();
    if (dir.empty()) return "";
    std::ifstream list(dir + "/velmora_programs.txt");
    std::string line;
    while (std::getline(list, line)) {
        const size_t eq = line.find('=');
        // Lines are key=path; the key must equal target exactly, so "velmora_encoder_x=..." does
        // not match "velmora_encoder". The first matching line decides.
        if (eq != std::string::npos && line.compare(0, eq, target) == 0 && eq == target.size()) {
            const std::string path = line.substr(eq + 1);
            // A listed program that no longer exists on disk gives "", as if it were not listed.
            return fileExists(path) ? path : "";
        }
    }
    return "";
}

std::string winePrefix() { return setting("VELMORA_WINE_PREFIX", VTEST_WINE_PREFIX); }

std::string withoutWineMessages(const std::string& text) {
    // wine reports on its own configuration ("wine: created the configuration directory ...") and,
    // unless silenced, prints channel messages such as "0024:fixme:..." or "0024:err:...".
    static const std::regex kWineLine(R"(^(wine: .*|[0-9a-f]{4}:(fixme|err|warn|trace):.*)$)");
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, (end == std::string::npos ? text.size() : end) - start);
        // A trailing carriage return is dropped only for matching; a kept line is appended as it
        // stood, with its own line ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!std::regex_match(line, kWineLine)) out.append(text, start, next - start);
        start = next;
    }
    return out;
}

}  // namespace vtest

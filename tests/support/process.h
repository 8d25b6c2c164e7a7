// Running programs from tests: the deliverables and the peer tools (ffmpeg, mpg123, lame, sox).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct RunResult {
    int status = -1;       // exit status, or -1 when the program could not be run / was killed
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs argv[0] with the arguments, no shell involved. Captures both streams. A program run as
// {"wine", ...} gets the build tree's wine prefix (winePrefix()) and wine's diagnostics off.
RunResult run(const std::vector<std::string>& argv, const std::string& stdinFile = "");
// True when `name` is found on PATH.
bool haveTool(const std::string& name);
// A fresh empty directory under the system temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};
bool fileExists(const std::string& path);
long long fileSize(const std::string& path);  // -1 when missing
std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The shared folder beside the project (conformance streams, tools), or "" when absent.
std::string sharedDir();
// A built program of this project, e.g. builtProgram("encoder/velmora_encoder").
std::string builtProgram(const std::string& relative);
// The project's source folder, and the folder of the 32-bit Windows cross build (CMake's
// VELMORA_WIN32_BUILD_DIR; "" when none is configured).
std::string sourceDir();
std::string win32Dir();
// A program of the Windows build by its target name ("velmora_encoder", "in_velmora"), as that
// build lists them in its velmora_programs.txt; "" when there is no such build or program.
std::string win32Program(const std::string& target);
// The wine prefix the Windows programs run in (inside the build tree; see run()).
std::string winePrefix();
// Standard error of a program run under wine without the lines wine itself adds.
std::string withoutWineMessages(const std::string& text);

}  // namespace vtest

// Skips the current test with a message when a peer tool is missing.
#define VTEST_REQUIRE_TOOL(name)                                              \
    do {                                                                      \
        if (!vtest::haveTool(name)) GTEST_SKIP() << name << " is not installed"; \
    } while (0)
// Skips the current test with a message when ../shared is absent.
#define VTEST_REQUIRE_SHARED()                                                        \
    do {                                                                              \
        if (vtest::sharedDir().empty()) GTEST_SKIP() << "../shared is absent: skipped"; \
    } while (0)

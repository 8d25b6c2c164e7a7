// Drives the plug-in through the test host velmora_play, natively (in_velmora.so) or, in the
// win32 test executable, the Windows build (in_velmora.dll in velmora_play.exe) under wine.
#pragma once
#include <string>
#include <vector>

#include "process.h"

namespace ptest {

// What one run of the host reported: its exit status and its lines (see tools/velmora_play.cpp).
struct HostRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string err;
    // The rest of the first line that starts with `word` and a space or tab ("" when none).
    std::string value(const std::string& word) const;
    std::vector<std::string> values(const std::string& word) const;
    bool has(const std::string& line) const;
    std::string all() const;
};

// A folder with its own copy of the host program, so that the INI file beside it is the run's
// own; fixture files go there too.
class HostDir {
public:
    HostDir();
    // Empty when the host can be run, else why not (the test skips with it).
    const std::string& unavailable() const { return unavailable_; }
    bool wine() const;
    std::string file(const std::string& name) const { return dir_.file(name); }
    // A file's name as the host and the plug-in see it (a drive path under wine).
    std::string hostPath(const std::string& unixPath) const;
    std::string iniPath() const;
    HostRun run(const std::vector<std::string>& commands) const;
    // The strict second host (tests/plugin/strict_host), also copied here; "" when it can be run.
    const std::string& strictUnavailable() const { return strictUnavailable_; }
    HostRun runStrict(const std::vector<std::string>& arguments) const;

private:
    HostRun runHost(const std::string& host, const std::vector<std::string>& arguments) const;
    vtest::TempDir dir_;
    std::string host_, strictHost_, plugin_, unavailable_, strictUnavailable_;
};

}  // namespace ptest

// Skips the current test when the host (or wine, or the win32 build) is missing.
#define PTEST_REQUIRE_HOST(dir)                                            \
    do {                                                                   \
        if (!(dir).unavailable().empty()) GTEST_SKIP() << (dir).unavailable(); \
    } while (0)

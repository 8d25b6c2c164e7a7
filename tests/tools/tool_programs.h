// The project's programs as the tests run them.
#pragma once
#include <string>

#include "process.h"

namespace ttest {

// "tools/velmora_info" and so on, in this build.
inline std::string program(const std::string& name) {
    return vtest::builtProgram(name == "velmora_encoder" ? "encoder/velmora_encoder" : "tools/" + name);
}

// Runs a shell pipeline (the programs' paths are in the command).
inline vtest::RunResult shell(const std::string& command) { return vtest::run({"sh", "-c", command}); }

}  // namespace ttest

#define TTEST_REQUIRE_PROGRAM(name)                                                                   \
    do {                                                                                              \
        if (!vtest::fileExists(ttest::program(name))) GTEST_SKIP() << name << " is not built";        \
    } while (0)

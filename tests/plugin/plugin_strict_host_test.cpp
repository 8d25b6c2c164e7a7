// The plug-in in a second, strict host written from the host interface's description alone
// (tests/plugin/strict_host): the record's slots, calls in every order a player may use, a host
// that offers no optional entries, and a host that quits and unloads without stopping first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host.h"
#include "plugin_material.h"

namespace {

using ptest::HostDir;
using ptest::HostRun;

class StrictHost : public ::testing::Test {
protected:
    void SetUp() override {
        PTEST_REQUIRE_HOST(dir);
        if (!dir.strictUnavailable().empty()) GTEST_SKIP() << dir.strictUnavailable();
        if (!ptest::material().problem.empty()) GTEST_SKIP() << ptest::material().problem;
    }
    // Runs a scenario; the host finished and found nothing to object to.
    HostRun run(const std::vector<std::string>& arguments) const {
        HostRun r = dir.runStrict(arguments);
        EXPECT_EQ(r.status, 0) << r.all();
        EXPECT_TRUE(r.has("violations 0")) << r.all();
        EXPECT_TRUE(r.has("done")) << r.all();
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    std::string stereo() const { return dir.hostPath(ptest::material().stereo.mp3); }
    HostDir dir;
};

TEST_F(StrictHost, FindsEverySlotWhereTheInterfacePutsIt) {
    const HostRun r = run({"slots"});
    EXPECT_EQ(r.values("extension-text"), (std::vector<std::string>{"mp3", "MP3 Audio File (*.mp3)"}));
}

TEST_F(StrictHost, AcceptsCallsInEveryOrderAPlayerMayUse) {
    // Stop, file information and the mixer before anything plays; play twice; stop twice.
    const HostRun r = run({"order", stereo()});
    EXPECT_EQ(r.values("play"), (std::vector<std::string>{"0", "0"})) << r.all();
    EXPECT_TRUE(r.has("end 1")) << r.all();
    const std::vector<std::string> titles = r.values("title");
    ASSERT_EQ(titles.size(), 4u) << r.all();
    EXPECT_EQ(titles[0], " length 0");  // nothing has played yet
    EXPECT_EQ(titles[1], " length 0");
    EXPECT_EQ(titles[2], std::string(259, 'n') + " length 0");
    EXPECT_EQ(r.value("opens"), "2 closes 2 vis 2/2 eof 1") << r.all();
}

TEST_F(StrictHost, PlaysWithoutTheOptionalEntries) {
    const HostRun r = run({"bare", stereo()});
    EXPECT_TRUE(r.has("play 0")) << r.all();
    EXPECT_TRUE(r.has("end 1")) << r.all();
    EXPECT_EQ(r.value("opens"), "1 closes 1 vis 0/0 eof 1") << r.all();
}

TEST_F(StrictHost, QuitEndsPlaybackBeforeTheHostUnloadsThePlugin) {
    struct Case {
        const char* scenario;
        const char* reached;
        const char* counts;
    };
    for (const Case& c : {Case{"quit-playing", "written 1", "1 closes 1 vis 1/1 eof 0"},
                          Case{"quit-at-end", "end 1", "1 closes 1 vis 1/1 eof 1"}}) {
        SCOPED_TRACE(c.scenario);
        const HostRun r = run({c.scenario, stereo()});
        EXPECT_TRUE(r.has(c.reached)) << r.all();
        EXPECT_EQ(r.value("opens"), c.counts) << r.all();
    }
}

}  // namespace

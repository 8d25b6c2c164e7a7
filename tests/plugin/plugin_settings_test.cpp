// The two settings in the host's INI file and the dialogs, through the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host.h"
#include "process.h"

namespace {

using ptest::HostDir;
using ptest::HostRun;

// The section header line that writeIni writes first and that every expected INI file below starts
// with.
const char* const kSection = "[Draveth Velmora Decoder Winamp Plugin]";

// The INI file's lines without line-end characters.
std::vector<std::string> iniLines(const std::string& path) {
    // Splits on '\n' and drops every '\r', so "a\r\nb\r\n" gives {"a", "b"}; a last line without a
    // line end is kept, but nothing is added after a final line end.
    const std::vector<uint8_t> bytes = vtest::readFile(path);
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (b != '\r') {
            line += char(b);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Writes the whole file as three CRLF lines, the section and both keys, with the values exactly as
// given, so trailing blanks reach the file; returns writeFile's result.
bool writeIni(const std::string& path, const std::string& surround, const std::string& readTags) {
    const std::string text = std::string(kSection) + "\r\nconfig_surroundonoff=" + surround +
                             "\r\nconfig_readID3Title=" + readTags + "\r\n";
    return vtest::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The check marks of dialog 101 as the host saw them: "<surround off box><read tags box>".
std::string configChecks(const HostRun& r, size_t which = 0) {
    // Each checkbox 1000 line remembers its last character, the 0/1 state, and the next 1001 line
    // appends its own, giving one two-character entry per opening of the dialog; the controls in
    // the first test give "01". `which` picks the opening, and fewer openings give "missing".
    std::vector<std::string> marks;
    std::string current;
    for (const std::string& c : r.values("control")) {
        // 14 is the length of the prefix: "checkbox" (8), two tabs and a four-digit id.
        if (c.compare(0, 14, "checkbox\t1000\t") == 0) current = c.substr(c.size() - 1);
        if (c.compare(0, 14, "checkbox\t1001\t") == 0) marks.push_back(current + c.substr(c.size() - 1));
    }
    return which < marks.size() ? marks[which] : "missing";
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override { PTEST_REQUIRE_HOST(dir); }
    HostDir dir;
};

TEST_F(Settings, ConfigurationDialogShowsItsControls) {
    const HostRun r = dir.run({"config", "1"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(r.value("dialog"), "101\tDraveth Velmora\tMS Sans Serif\t8") << r.all();
    EXPECT_EQ(r.values("control"), (std::vector<std::string>{
                                       "groupbox\t-1\tDecoder\t-",
                                       "checkbox\t1000\tDisable surround decoding\t0",
                                       "groupbox\t-1\tTitle/Tags\t-",
                                       "checkbox\t1001\tRead ID3 tags for title\t1",
                                       "button\t1\tOK\t-",
                                   }));
    EXPECT_TRUE(r.has("dialog-end\t101"));
}

TEST_F(Settings, DialogsOpenWhateverTheHostPutInTheInstanceSlot) {
    // The host's own program's handle, or none, where the plug-in's module handle belongs.
    const HostRun r = dir.run({"instance", "program", "config", "1", "instance", "none", "about", "1"});
    ASSERT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> dialogs = r.values("dialog");
    // Only the dialog ids, the first field of each dialog line, are compared: both dialogs must
    // open whatever the instance slot holds.
    ASSERT_EQ(dialogs.size(), 2u) << r.all();
    EXPECT_EQ(dialogs[0].substr(0, 4), "101\t");
    EXPECT_EQ(dialogs[1].substr(0, 4), "105\t");
}

TEST_F(Settings, AboutDialogShowsItsTextsAndPicture) {
    const HostRun r = dir.run({"about", "1"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(r.value("dialog"), "105\tAbout Draveth Velmora Winamp Plugin V1.1.0\tMS Sans Serif\t8") << r.all();
    const std::vector<std::string> controls = r.values("control");
    ASSERT_EQ(controls.size(), 5u) << r.all();
    // The picture is bitmap resource 104 (the Windows build reports the loaded bitmap's size).
    EXPECT_EQ(controls[0], dir.wine() ? "picture\t-1\tbitmap 96x96\t-" : "picture\t-1\t104\t-");
    // The \\n in this literal is a backslash and an n, the form in which the host reports a line
    // break.
    const std::string begins = "text\t-1\tVelmora Winamp Plugin V1.1.0\\n Velmora Decoder V4.0.0f";
    EXPECT_EQ(controls[1].substr(0, begins.size()), begins);
    EXPECT_EQ(controls[4], "button\t1\tOK\t-");
    EXPECT_TRUE(r.has("dialog-end\t105"));
}

TEST_F(Settings, ChoicesAreWrittenAtQuitAndCancelUndoesNothing) {
    struct Case {
        const char* clicks;
        std::string surround, readTags;
    };
    // Clicks are control ids in order, "-" none: 1000 toggles the surround box, 1001 the tags box,
    // 1 is OK and 2 is Cancel. A touched key is written as words even when clicked back:
    // "1000,1000,1001,1" leaves the surround box unchecked yet writes "surround on", and clearing
    // the tags box writes "no".
    const std::vector<Case> cases = {
        {"-", "", ""},                       // untouched keys are written empty
        {"1000,2", "surround off", ""},      // Cancel keeps the change
        {"1000,1000,1001,1", "surround on", "no"},
        {"1001,1001,1", "", "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        // Each case starts without an INI file, so the file holds only what this run writes.
        std::remove(dir.iniPath().c_str());
        const HostRun r = dir.run({"config", c.clicks});
        ASSERT_EQ(r.status, 0) << r.all();
        const std::vector<std::string> lines = iniLines(dir.iniPath());
        // The file must consist of exactly these three lines, in this order.
        EXPECT_EQ(lines, (std::vector<std::string>{kSection, "config_surroundonoff=" + c.surround,
                                                   "config_readID3Title=" + c.readTags}));
    }
}

TEST_F(Settings, StoredTextsAreReadExactly) {
    struct Case {
        std::string surround, readTags;
        std::string checks;  // disable-surround box, read-tags box
    };
    // Only the exact texts "surround off" and "no", after trimming, change a box; anything else
    // leaves the surround box clear and the tags box checked, the "01" of the first test.
    const std::vector<Case> cases = {
        {"surround off", "no", "10"},
        {"surround on", "yes", "01"},
        {"Surround Off", "NO", "01"},  // exact, case-sensitive comparisons
        {"surround off ", "no ", "10"},  // blanks around a value do not count in an INI file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surround + "/" + c.readTags);
        ASSERT_TRUE(writeIni(dir.iniPath(), c.surround, c.readTags));
        const HostRun r = dir.run({"config", "1"});
        ASSERT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(configChecks(r), c.checks) << r.all();
    }
}

TEST_F(Settings, ChangesTakeEffectAndPersist) {
    // A second run reads what the first wrote.
    std::remove(dir.iniPath().c_str());
    // One run opens the dialog twice: the first opening, from no INI file, shows "01" before both
    // boxes are clicked and OK pressed; the second shows "10". A separate run then reads "10" back
    // from the file.
    HostRun r = dir.run({"config", "1000,1001,1", "config", "1"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(configChecks(r, 0), "01");
    EXPECT_EQ(configChecks(r, 1), "10");
    r = dir.run({"config", "1"});
    EXPECT_EQ(configChecks(r, 0), "10") << r.all();
}

}  // namespace

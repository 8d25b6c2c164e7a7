// The platform layer's own INI profile functions (used where there is no Win32): the rules the
// plug-in relies on, as the Win32 functions apply them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform.h"
#include "process.h"

namespace {

using velmora::platform::profileGetString;
using velmora::platform::profileWriteString;

bool write(const std::string& path, const std::string& content) {
    return vtest::writeFile(path, std::vector<uint8_t>(content.begin(), content.end()));
}

std::string read(const std::string& path) {
    const std::vector<uint8_t> b = vtest::readFile(path);
    return std::string(b.begin(), b.end());
}

std::string get(const std::string& path, const char* section, const char* key, const char* fallback,
                uint32_t size = 260) {
    char out[300];
    std::memset(out, '#', sizeof out);
    const uint32_t n = profileGetString(section, key, fallback, out, size, path.c_str());
    EXPECT_EQ(n, std::strlen(out));
    EXPECT_LT(n, size);
    return out;
}

TEST(ProfileIni, ReadsLikeTheWin32Function) {
    vtest::TempDir dir;
    const std::string ini = dir.file("host.ini");
    ASSERT_TRUE(write(ini, "; comment\r\n[Other]\r\nkey=other\r\n[ My Section ]\r\n  Key One = value one  \r\n"
                           "quoted=\"in quotes\"\r\nempty=\r\n[my section]\r\nlater=ignored\r\n"));
    struct Case {
        const char *section, *key, *fallback;
        uint32_t size;
        std::string want;
    };
    const Case cases[] = {
        {"My Section", "Key One", "d", 260, "value one"},
        {"MY SECTION", "key one", "d", 260, "value one"},  // names match without regard to case
        {"My Section", "quoted", "d", 260, "in quotes"},
        {"My Section", "empty", "d", 260, ""},             // present but empty is not missing
        {"My Section", "missing", "fallback  ", 260, "fallback"},
        {"Missing", "key", "fallback", 260, "fallback"},
        {"Other", "key", "d", 260, "other"},
        {"My Section", "Key One", "d", 6, "value"},        // cut to size - 1 characters
        {"My Section", "Key One", "d", 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(get(ini, c.section, c.key, c.fallback, c.size), c.want) << c.section << "/" << c.key;
    EXPECT_EQ(get(dir.file("absent.ini"), "S", "k", "default"), "default");
    EXPECT_EQ(get(ini, "S", "k", nullptr), "");
}

TEST(ProfileIni, WritesKeepEverythingElse) {
    vtest::TempDir dir;
    const std::string ini = dir.file("host.ini");
    // Creates the file and the section.
    ASSERT_TRUE(profileWriteString("Plugin", "a", "1", ini.c_str()));
    EXPECT_EQ(read(ini), "[Plugin]\na=1\n");
    ASSERT_TRUE(write(ini, "; keep me\n[Winamp]\noutname=x\n\n[Plugin]\na=1\n\n[Last]\nz=9\n"));
    ASSERT_TRUE(profileWriteString("plugin", "A", "2", ini.c_str()));   // replaces, any case
    ASSERT_TRUE(profileWriteString("Plugin", "b", "", ini.c_str()));    // adds after the last key
    ASSERT_TRUE(profileWriteString("New", "k", "v", ini.c_str()));      // a new section at the end
    ASSERT_TRUE(profileWriteString("Last", "z", nullptr, ini.c_str())); // a null value removes the key
    EXPECT_EQ(read(ini), "; keep me\n[Winamp]\noutname=x\n\n[Plugin]\nA=2\nb=\n\n[Last]\n\n[New]\nk=v\n");
    EXPECT_EQ(get(ini, "Plugin", "a", "d"), "2");
    EXPECT_EQ(get(ini, "Plugin", "b", "d"), "");
    EXPECT_FALSE(profileWriteString("S", "k", "v", dir.file("no/such/folder/x.ini").c_str()));
}

}  // namespace

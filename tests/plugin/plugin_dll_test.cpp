// What the listener installs: in_velmora.dll is a 32-bit DLL whose only export is
// winampGetInModule2 (undecorated), that needs no DLL beyond those Windows ships, carries its
// dialogs and picture, and whose decoder computes with SSE2.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "process.h"

namespace {

constexpr const char* kObjdump = "i686-w64-mingw32-objdump";

class WindowsDll : public ::testing::Test {
protected:
    void SetUp() override {
        if (dll.empty()) GTEST_SKIP() << "no win32 build of in_velmora at '" << vtest::win32Dir() << "'";
        VTEST_REQUIRE_TOOL(kObjdump);
    }
    std::string dll = vtest::win32Program("in_velmora");
};

TEST_F(WindowsDll, ExportsOneUndecoratedEntryAndNeedsOnlySystemDlls) {
    const vtest::RunResult r = vtest::run({kObjdump, "-p", dll});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("file format pei-i386"), std::string::npos);
    std::set<std::string> imports;
    const std::regex dllName("DLL Name: (\\S+)");
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), dllName), end; i != end; ++i) {
        std::string name = (*i)[1];
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        imports.insert(name);
    }
    const std::set<std::string> shipped = {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL", "GDI32.DLL", "ADVAPI32.DLL"};
    for (const std::string& name : imports) EXPECT_TRUE(shipped.count(name)) << name << " is not part of Windows";
    const std::regex exported("\\[\\s*\\d+\\] (\\S+)");
    std::set<std::string> exports;
    const size_t table = r.out.find("[Ordinal/Name Pointer] Table");
    ASSERT_NE(table, std::string::npos) << r.out;
    const std::string rest = r.out.substr(table, r.out.find("\n\n", table) - table);
    for (std::sregex_iterator i(rest.begin(), rest.end(), exported), end; i != end; ++i) exports.insert((*i)[1]);
    EXPECT_EQ(exports, std::set<std::string>{"winampGetInModule2"});
    EXPECT_NE(r.out.find("Resource Directory [.rsrc]"), std::string::npos);
}

TEST_F(WindowsDll, DecoderUsesSse2Arithmetic) {
    const vtest::RunResult r = vtest::run({kObjdump, "-d", "--no-show-raw-insn", dll});
    ASSERT_EQ(r.status, 0) << r.err;
    // The i686 compiler emits scalar SSE arithmetic only when asked to.
    EXPECT_NE(r.out.find("mulss"), std::string::npos);
    EXPECT_NE(r.out.find("addss"), std::string::npos);
}

}  // namespace

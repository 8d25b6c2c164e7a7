// What every program does alike: --help and --version on standard output with status 0, errors
// on standard error with status 1, -q leaving standard error empty on success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signals.h"
#include "tool_programs.h"
#include "wav_io.h"

namespace {

// The programs the table test below runs through every convention, and whose absence counts as a
// failure there.
const char* const kPrograms[] = {"velmora_encoder", "velmora_mp3enc", "velmora_decoder", "velmora_demo_wav",
                                 "make_cue_codebooks", "velmora_play", "velmora_info"};

// Which captured stream holds a case's text; the test takes standard output for kOut and standard
// error for anything else.
enum class Stream { kNone, kOut, kErr };

struct ConventionCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    Stream text;         // the stream that has the text; the other one stays empty
    const char* expect;  // found in that stream ("%v": the version line)
};

// A label for failure messages: program, underscore, case name, with every non-alphanumeric byte
// turned into '_', e.g. "velmora_info_help". The cast keeps isalnum away from negative char
// values.
std::string caseName(const std::string& program, const ConventionCase& c) {
    std::string n = program + "_" + c.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// The table of conventions, run for every program.
TEST(ToolConventions, HelpVersionAndErrors) {
    // "sage: " matches both "Usage: " and "usage: ". The "%v" case is compared exactly against
    // "<program> <version>\n"; the others only need the text somewhere in the stream.
    const std::vector<ConventionCase> cases = {
        {"help", {"--help"}, 0, Stream::kOut, "sage: "},
        {"help_among_operands", {"x.wav", "--help"}, 0, Stream::kOut, "sage: "},
        {"version", {"--version"}, 0, Stream::kOut, "%v"},
    };
    for (const char* program : kPrograms) {
        // Unlike the tests using TTEST_REQUIRE_PROGRAM, a program that is not built fails this
        // test and the remaining programs are still checked.
        if (!vtest::fileExists(ttest::program(program))) {
            ADD_FAILURE() << program << " is not built";
            continue;
        }
        for (const ConventionCase& c : cases) {
            // The test host's words after its plug-in are commands, never options.
            if (std::string(program) == "velmora_play" && std::string(c.name) == "help_among_operands") continue;
            std::vector<std::string> argv = {ttest::program(program)};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const vtest::RunResult r = vtest::run(argv);
            // The version line is built from the program's own name and the project version the
            // build defines.
            const std::string expect =
                std::string(c.expect) == "%v" ? std::string(program) + " " + VELMORA_PROJECT_VERSION + "\n" : c.expect;
            EXPECT_EQ(r.status, c.status) << caseName(program, c) << "\n" << r.err;
            const std::string& text = c.text == Stream::kOut ? r.out : r.err;
            const std::string& other = c.text == Stream::kOut ? r.err : r.out;
            if (std::string(c.expect) == "%v")
                EXPECT_EQ(text, expect) << caseName(program, c);
            else
                EXPECT_NE(text.find(expect), std::string::npos) << caseName(program, c) << ": " << text;
            // Whatever the case, the stream not holding the text must be empty.
            EXPECT_EQ(other, "") << caseName(program, c);
        }
    }
}

// Errors: status 1, a message on standard error, nothing on standard output.
TEST(ToolConventions, ErrorsGoToStandardErrorWithStatusOne) {
    vtest::TempDir dir;
    // 3000 bytes of 'a', a file given where the programs expect audio or a stream.
    ASSERT_TRUE(vtest::writeFile(dir.file("text.txt"), std::vector<uint8_t>(3000, 'a')));
    const std::string missing = dir.file("missing.wav"), text = dir.file("text.txt"), out = dir.file("out");
    // Each row is one run that must fail: no operands, an unknown option, a missing input, an
    // input that is not audio, a bad numeric argument, a bad operand count, or an option after a
    // text input.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"velmora_encoder", {}},
        {"velmora_encoder", {missing}},
        {"velmora_mp3enc", {}},
        {"velmora_mp3enc", {"--no-such-option", text, out}},
        {"velmora_mp3enc", {text, out}},
        {"velmora_mp3enc", {missing, out}},
        {"velmora_decoder", {}},
        {"velmora_decoder", {"--no-such-option", text, out}},
        {"velmora_decoder", {text, out}},
        {"velmora_demo_wav", {}},
        {"velmora_demo_wav", {out, "0"}},
        {"velmora_demo_wav", {"--no-such-option", out}},
        {"make_cue_codebooks", {"--no-such-option"}},
        {"make_cue_codebooks", {"a", "b"}},
        {"velmora_play", {}},
        {"velmora_play", {missing}},
        {"velmora_info", {}},
        {"velmora_info", {text}},
        {"velmora_info", {missing}},
        {"velmora_info", {text, "--plot"}},
    };
    for (const auto& [program, args] : cases) {
        // GTEST_SKIP leaves the whole test body, so one missing program skips every row, not just
        // its own.
        TTEST_REQUIRE_PROGRAM(program);
        std::vector<std::string> argv = {ttest::program(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        const vtest::RunResult r = vtest::run(argv);
        std::string shown = program;
        for (const std::string& a : args) shown += " " + a;
        EXPECT_EQ(r.status, 1) << shown << "\n" << r.err;
        EXPECT_NE(r.err, "") << shown;
        EXPECT_EQ(r.out, "") << shown;
        // All rows share one output path, so a failing run that still created it would also make
        // every later row fail.
        EXPECT_FALSE(vtest::fileExists(out)) << shown;
    }
}

// velmora_encoder's --help is its own usage text, as a usage error prints it after the banner.
TEST(ToolConventions, EncoderHelpIsItsUsageText) {
    TTEST_REQUIRE_PROGRAM("velmora_encoder");
    const std::string encoder = ttest::program("velmora_encoder");
    const vtest::RunResult help = vtest::run({encoder, "--help"});
    const vtest::RunResult usage = vtest::run({encoder});
    ASSERT_EQ(usage.status, 1);
    ASSERT_EQ(help.status, 0);
    ASSERT_GT(help.out.size(), 20u);
    // rfind from position 0 tests a prefix: the help starts with a blank line and then the usage
    // line naming the path the encoder was run with.
    EXPECT_EQ(help.out.rfind("\nUsage: " + encoder + " Input.wav Output.mp3\n", 0), 0u) << help.out;
    ASSERT_GE(usage.err.size(), help.out.size());
    // The usage error's standard error must end with exactly the help text, whatever banner comes
    // before it.
    EXPECT_EQ(usage.err.substr(usage.err.size() - help.out.size()), help.out);
}

// -q: a successful run says nothing on standard error; without it there is a progress line or a
// report there.
TEST(ToolConventions, QuietLeavesStandardErrorEmpty) {
    // Any one missing program skips the whole test.
    for (const char* program : {"velmora_demo_wav", "velmora_mp3enc", "velmora_decoder", "velmora_info"})
        TTEST_REQUIRE_PROGRAM(program);
    vtest::TempDir dir;
    vtest::Audio stereo = vtest::makeSilence(44100, 2, 44100);
    vtest::addSine(stereo, 0, 440.0, 0.3);
    vtest::addSine(stereo, 1, 660.0, 0.3);
    ASSERT_TRUE(vtest::writeWav(dir.file("stereo.wav"), stereo));
    // The MP3 made here is the input of the decoder and info cases below.
    ASSERT_EQ(vtest::run({ttest::program("velmora_mp3enc"), dir.file("stereo.wav"), dir.file("ref.mp3")}).status, 0);
    struct QuietCase {
        const char* program;
        std::vector<std::string> args;
    };
    const QuietCase cases[] = {
        {"velmora_demo_wav", {dir.file("demo.wav"), "1"}},
        {"velmora_mp3enc", {dir.file("stereo.wav"), dir.file("out.mp3")}},
        {"velmora_decoder", {dir.file("ref.mp3"), dir.file("out.wav")}},
        {"velmora_info", {dir.file("ref.mp3")}},
    };
    for (const QuietCase& c : cases) {
        // Each case runs twice, the second time with -q appended after its operands; both runs
        // must succeed.
        for (bool quiet : {false, true}) {
            std::vector<std::string> argv = {ttest::program(c.program)};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            if (quiet) argv.push_back("-q");
            const vtest::RunResult r = vtest::run(argv);
            EXPECT_EQ(r.status, 0) << c.program << " " << r.err;
            if (quiet)
                EXPECT_EQ(r.err, "") << c.program;
            else
                EXPECT_NE(r.err, "") << c.program;
        }
    }
}

// The code-book generator runs for seconds: once, quiet, into a file.
TEST(ToolConventions, CodebookGeneratorIsQuietWithQ) {
    TTEST_REQUIRE_PROGRAM("make_cue_codebooks");
    vtest::TempDir dir;
    // -q comes before the output path here, unlike the cases above where it is last.
    const vtest::RunResult r = vtest::run({ttest::program("make_cue_codebooks"), "-q", dir.file("books.inc")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // More than 1000 bytes shows the code books were written despite the silence.
    EXPECT_GT(vtest::fileSize(dir.file("books.inc")), 1000);
}

}  // namespace

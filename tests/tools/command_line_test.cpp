// The command line every program reads: options before or among the operands, "-" as an operand,
// "--" ending the options, values, and what cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

using velmora::cli::CommandLine;

// One command line and what parsing it must yield: each flag, the value given to --plot, the
// operands in order, and the problem text, which is empty when there is none.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    // Passed straight to the parser. In the last case, every argument after the first operand is
    // kept as an operand.
    bool operandsEndOptions;
    bool help, version, quiet, stereo;
    std::string plot;
    std::vector<std::string> operands;
    std::string problem;
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, Parses) {
    const LineCase& c = GetParam();
    // The program name comes first, as in a real argv, and no case expects it among the operands.
    std::vector<std::string> storage = {"tool"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The char pointers point into storage's strings, so storage must stay alive and unchanged
    // while the parser reads argv.
    for (std::string& s : storage) argv.push_back(s.data());
    // "--stereo" is registered as a flag and "--plot" as an option that takes a value. Any other
    // dashed argument, such as "-x", is reported as unknown.
    const CommandLine line(int(argv.size()), argv.data(), {"--stereo"}, {"--plot"}, c.operandsEndOptions);
    EXPECT_EQ(line.help(), c.help);
    EXPECT_EQ(line.version(), c.version);
    EXPECT_EQ(line.quiet(), c.quiet);
    EXPECT_EQ(line.has("--stereo"), c.stereo);
    EXPECT_EQ(line.value("--plot"), c.plot);
    EXPECT_EQ(line.operands(), c.operands);
    EXPECT_EQ(line.problem(), c.problem);
}

// The lambda names each instance after its case, so every name must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        LineCase{"operands_and_flags", {"-q", "in.wav", "--stereo", "out"}, false, false, false, true, true, "", {"in.wav", "out"}, ""},
        LineCase{"dash_is_an_operand", {"-", "-"}, false, false, false, false, false, "", {"-", "-"}, ""},
        LineCase{"help_anywhere", {"a", "--help"}, false, true, false, false, false, "", {"a"}, ""},
        LineCase{"short_help", {"-h"}, false, true, false, false, false, "", {}, ""},
        LineCase{"version", {"--version"}, false, false, true, false, false, "", {}, ""},
        LineCase{"value", {"x.mp3", "--plot", "x.png"}, false, false, false, false, false, "x.png", {"x.mp3"}, ""},
        LineCase{"value_missing", {"x.mp3", "--plot"}, false, false, false, false, false, "", {"x.mp3"},
                 "option '--plot' needs a value"},
        LineCase{"unknown", {"-x", "a"}, false, false, false, false, false, "", {"a"}, "unknown option '-x'"},
        LineCase{"double_dash_ends_options", {"--", "-q", "--help"}, false, false, false, false, false, "", {"-q", "--help"}, ""},
        // A host's commands follow its first operand and are never options.
        LineCase{"operands_end_options", {"-q", "plugin.so", "play", "-q", "--help"}, true, false, false, true, false, "",
                 {"plugin.so", "play", "-q", "--help"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The conventions of the project's programs:
//   --help      the usage text on standard output, status 0
//   --version   "NAME VERSION" on standard output, status 0 (the version of the CMake project)
//   -q          no progress line and no report, only errors
//   -           the standard input or output in place of a file name
// Errors go to standard error as "NAME: message" with status 1.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

namespace velmora::cli {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr const char* kStandardStream = "-";

// The project version, e.g. "4.0.0".
const char* projectVersion();

struct Program {
    const char* name;   // "velmora_mp3enc"
    const char* usage;  // the whole usage text, every line ended by '\n'
};

// Options are recognised before the first operand, or anywhere when operandsEndOptions is false;
// "--" ends the options. "-" is an operand.
class CommandLine {
public:
    CommandLine(int argc, char** argv, std::initializer_list<const char*> flags,
                std::initializer_list<const char*> valued = {}, bool operandsEndOptions = false);

    bool help() const { return help_; }
    bool version() const { return version_; }
    bool quiet() const { return has("-q"); }
    bool has(const char* flag) const;
    // The value of an option that takes one, "" when it was not given.
    std::string value(const char* option) const;
    const std::vector<std::string>& operands() const { return operands_; }
    // Why the command line cannot be used ("unknown option '-x'"), "" when it can.
    const std::string& problem() const { return problem_; }

private:
    std::vector<std::string> flags_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> operands_;
    std::string problem_;
    bool help_ = false, version_ = false;
};

// Answers --help or --version as above; true when it did (the program then ends with kSuccess).
bool answerHelpOrVersion(const CommandLine& line, const Program& program);
// "NAME: problem" and the usage text on standard error; kFailure.
int usageError(const Program& program, const std::string& problem);
// "NAME: message" on standard error; kFailure.
int fail(const Program& program, const std::string& message);

// The standard input and output carry bytes, not text (Windows translates line ends otherwise).
void useBinaryStandardStreams();

}  // namespace velmora::cli

/*
 * Parses the arguments once, in the constructor, into flags, option values, operands, help and
 * version requests, and the first problem found; the accessors then read what was stored. The free
 * functions print usage, version and errors in the "NAME: message" form and return the status the
 * program ends with.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace velmora::cli {

const char* projectVersion() { return VELMORA_PROJECT_VERSION; }

CommandLine::CommandLine(int argc, char** argv, std::initializer_list<const char*> flags,
                         std::initializer_list<const char*> valued, bool operandsEndOptions) {
    // An exact string match against one of the given lists.
    auto known = [](std::initializer_list<const char*> list, const std::string& a) {
        return std::any_of(list.begin(), list.end(), [&a](const char* k) { return a == k; });
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" is one character long and so is an operand, not an option.
        const bool option = !optionsEnded && a.size() > 1 && a[0] == '-';
        if (!option) {
            operands_.push_back(a);
            // With operandsEndOptions, every argument after the first operand is taken as an
            // operand, even one starting with '-'.
            if (operandsEndOptions) optionsEnded = true;
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            help_ = true;
        } else if (a == "--version") {
            version_ = true;
        } else if (a == "-q" || known(flags, a)) {
            flags_.push_back(a);
        } else if (known(valued, a)) {
            if (i + 1 >= argc) {
                if (problem_.empty()) problem_ = "option '" + a + "' needs a value";
                // A valued option without its value stops parsing; the arguments before it are
                // kept.
                break;
            }
            values_.emplace_back(a, argv[++i]);
        } else if (problem_.empty()) {
            problem_ = "unknown option '" + a + "'";
        }
    }
}

// An exact match; a flag given twice is stored twice.
bool CommandLine::has(const char* flag) const { return std::find(flags_.begin(), flags_.end(), flag) != flags_.end(); }

std::string CommandLine::value(const char* option) const {
    std::string v;
    for (const auto& [name, value] : values_)
        if (name == option) v = value;  // the last one given counts
    return v;
}

bool answerHelpOrVersion(const CommandLine& line, const Program& program) {
    if (line.help()) {
        std::fputs(program.usage, stdout);
    } else if (line.version()) {
        std::printf("%s %s\n", program.name, projectVersion());
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

int usageError(const Program& program, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", program.name, problem.c_str());
    std::fputs(program.usage, stderr);
    return kFailure;
}

int fail(const Program& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
    return kFailure;
}

void useBinaryStandardStreams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace velmora::cli

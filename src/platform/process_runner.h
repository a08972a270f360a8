#pragma once
// Runs a helper program to its end and reads what it prints.
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct ProgramRun {
    // Set when the program could not be started or its output not collected;
    // the other fields are then meaningless.
    std::optional<std::string> start_error;
    int exit_code = 0;
    // Standard output, with bytes that are not UTF-8 replaced by U+FFFD.
    std::string output;
};

struct ProcessRunner {
    virtual ~ProcessRunner() = default;
    // argv[0] is found on the search path; no shell reads the arguments. The
    // program gets empty input; its standard error is read and dropped. Blocks
    // until it ends: there is no time-out, a helper that may hang limits itself.
    virtual ProgramRun run(const std::vector<std::string>& argv) = 0;
};

} // namespace capsulon

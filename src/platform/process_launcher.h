#pragma once
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// Starts programs for the user: argv[0] is the program's full path and the rest
// are its arguments, passed as they are (no shell ever reads them). The child
// gets no input, inherits the current folder and environment, and is neither
// waited for nor tracked.
struct ProcessLauncher {
    virtual ~ProcessLauncher() = default;
    // Nullopt once the program runs, else the system's reason it could not start.
    virtual std::optional<std::string> start_detached(const std::vector<std::string>& argv) = 0;
};

} // namespace capsulon

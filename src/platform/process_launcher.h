#pragma once
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// Why a desktop entry started nothing.
enum class DesktopEntryFault {
    // Not a desktop entry the format can read: no [Desktop Entry] group, no Exec,
    // broken quoting, not an application.
    unreadable,
    // Exec names no program.
    no_program,
    // The program exists but is no executable file (or is a relative path).
    not_executable,
    // The program is missing or the system could not start it; `detail` says why.
    start_failed,
    // The entry's TryExec program, which `detail` names, is not installed.
    not_installed,
};

struct DesktopEntryFailure {
    DesktopEntryFault fault = DesktopEntryFault::unreadable;
    std::string detail;
};

// Starts programs for the user. The child gets no input, inherits the current
// folder and environment, and is neither waited for nor tracked. No shell ever
// reads an argument.
struct ProcessLauncher {
    virtual ~ProcessLauncher() = default;
    // argv[0] is the program's full path and the rest are its arguments, passed
    // as they are. Nullopt once the program runs, else the system's reason it
    // could not start.
    virtual std::optional<std::string> start_detached(const std::vector<std::string>& argv) = 0;
    // Starts what the desktop entry (the text of a ".desktop" file) runs, as the
    // desktop entry format says: its Exec program, a full path or a name found on
    // the search path, with the Exec arguments, the address in place of the field
    // codes (none when the address is empty). Nullopt once the program runs.
    virtual std::optional<DesktopEntryFailure> start_desktop_entry(const std::string& entry_text,
                                                                   const std::string& address) = 0;
};

} // namespace capsulon

#pragma once
// Starting the program at login: an XDG autostart entry
// (<config>/autostart/capsulon.desktop) whose Exec runs this executable. The
// entry file itself is read and written by the platform (AutoStartEntries).
#include "platform/autostart_entries.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace capsulon {

// The running executable's full path, or the operating system's error text.
using ExecutablePathResult = std::variant<std::filesystem::path, std::string>;
using ExecutablePathProvider = std::function<ExecutablePathResult()>;

// Where the entry lives, which program it must start, and who reads and
// writes the entry file.
struct AutoStartPlace {
    // <config>/autostart; empty when no configuration folder could be found.
    std::filesystem::path folder;
    ExecutablePathProvider executable_path;
    const AutoStartEntries* entries = nullptr;

    std::filesystem::path entry_path() const; // <folder>/capsulon.desktop
};

// The user's autostart folder ($XDG_CONFIG_HOME or ~/.config) and /proc/self/exe.
AutoStartPlace default_auto_start_place(const AutoStartEntries& entries);
ExecutablePathResult current_executable_path();

// True when the entry exists, its Exec program is this executable and it is
// not Hidden. Never fails: anything unreadable counts as "not enabled".
bool auto_start_enabled(const AutoStartPlace& place);

// Writes the entry (atomically) or removes it; a missing entry is no error.
// Errors: "打开注册表失败: {}" (the folder cannot be created or opened),
// "获取程序路径失败: {}", "写入注册表失败: {}".
std::optional<std::string> apply_auto_start(const AutoStartPlace& place, bool enabled);

} // namespace capsulon

#pragma once
// Starting the program at login: an XDG autostart entry
// (<config>/autostart/capsulon.desktop) whose Exec runs this executable.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace capsulon {

// The running executable's full path, or the operating system's error text.
using ExecutablePathResult = std::variant<std::filesystem::path, std::string>;
using ExecutablePathProvider = std::function<ExecutablePathResult()>;

// Where the entry lives and which program it must start.
struct AutoStartPlace {
    // <config>/autostart; empty when no configuration folder could be found.
    std::filesystem::path folder;
    ExecutablePathProvider executable_path;

    std::filesystem::path entry_path() const; // <folder>/capsulon.desktop
};

// The user's autostart folder ($XDG_CONFIG_HOME or ~/.config) and /proc/self/exe.
AutoStartPlace default_auto_start_place();
ExecutablePathResult current_executable_path();

// True when the entry exists, its Exec program is this executable and it is
// not Hidden. Never fails: anything unreadable counts as "not enabled".
bool auto_start_enabled(const AutoStartPlace& place);

// Writes the entry (atomically) or removes it; a missing entry is no error.
// Errors: "打开注册表失败: {}" (the folder cannot be created or opened),
// "获取程序路径失败: {}", "写入注册表失败: {}".
std::optional<std::string> apply_auto_start(const AutoStartPlace& place, bool enabled);

// Exec-key quoting of the Desktop Entry format: one argument in double
// quotes with `"`, `` ` ``, `$` and `\` escaped by a backslash and `%` doubled.
std::string quote_exec_argument(std::string_view argument);
// The arguments of an Exec value (after the string-value escapes have been
// read), or nothing when the quoting is broken.
std::optional<std::vector<std::string>> split_exec_value(std::string_view exec);

// String-value escapes of the Desktop Entry format (\\ \n \t \r \s).
std::string escape_entry_value(std::string_view value);
std::string unescape_entry_value(std::string_view value);

// The whole entry that starts `program`.
std::string auto_start_entry_text(const std::string& program);

// The keys of the [Desktop Entry] group that decide the outcome.
struct AutoStartEntryKeys {
    std::optional<std::string> exec; // unescaped
    bool hidden = false;
};
AutoStartEntryKeys read_auto_start_entry(std::string_view text);

} // namespace capsulon

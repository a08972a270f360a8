#pragma once
// Repair of the plug-in market's download source in the user's BetterNCM
// folder: the unpacked runtime copy of main.js and the packed plug-in.
#include "app/command_table.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace capsulon {

struct PluginRepairResult {
    std::string root;
    bool runtime_patched = false;
    bool archive_patched = false;
};

// The reply object: {archive_patched, root, runtime_patched}.
Json plugin_repair_reply(const PluginRepairResult& result);

// The folder to repair: the page's text trimmed of white space and then of
// double quotes at both ends; "~" or a leading "~/" means `home`. Absent or
// empty: the framework's default folder under `home`, where Wine keeps it.
std::filesystem::path betterncm_root(const std::optional<std::string>& install_root,
                                     const std::filesystem::path& home);

// The command's body: the result, or the rejection text.
std::variant<PluginRepairResult, std::string>
install_betterncm_support(const std::optional<std::string>& install_root,
                          const std::filesystem::path& home);

// Must outlive the table.
struct PluginRepairCommandServices {
    std::filesystem::path home; // the user's home folder
};

// install_betterncm_support: file work on the worker pool, and only from the
// settings window, since it rewrites what the music player runs.
void add_plugin_repair_commands(CommandTable& table, const PluginRepairCommandServices& services);

} // namespace capsulon

#pragma once
#include "platform/autostart_entries.h"

#include <string>
#include <string_view>

namespace capsulon {

// Autostart entries through GKeyFile: the [Desktop Entry] group's Exec (split
// the way GLib splits Exec lines) and Hidden; written with g_key_file_save_to_file,
// which replaces the file atomically.
class GKeyFileAutoStartEntries final : public AutoStartEntries {
  public:
    std::optional<AutoStartEntry> read(const std::filesystem::path& file) const override;
    std::optional<std::string> write(const std::filesystem::path& file,
                                     const std::string& program) const override;
};

// One Exec argument in double quotes, with `"`, `` ` ``, `$` and `\` escaped
// by a backslash and `%` doubled, as the Desktop Entry format asks.
std::string quote_exec_argument(std::string_view argument);

} // namespace capsulon

#pragma once
// Autostart entries for tests of core code: a real file at the entry's place
// that holds the program's path and nothing else. The desktop-entry format
// itself belongs to the GLib backend and is tested with it.
#include "platform/autostart_entries.h"

namespace capsulon {

class PlainAutoStartEntries final : public AutoStartEntries {
  public:
    std::optional<AutoStartEntry> read(const std::filesystem::path& file) const override;
    // Fails as the file system does (a folder in the entry's place, say).
    std::optional<std::string> write(const std::filesystem::path& file,
                                     const std::string& program) const override;
};

} // namespace capsulon

#pragma once
#include "platform/process_launcher.h"

namespace capsulon::linux_host {

// g_spawn_async with an argument vector: no shell, no search path, input from
// /dev/null, descriptors closed; GLib's double fork leaves no child to reap.
// Desktop entries are started by GIO's desktop app info.
class GlibProcessLauncher final : public ProcessLauncher {
  public:
    std::optional<std::string> start_detached(const std::vector<std::string>& argv) override;
    std::optional<DesktopEntryFailure> start_desktop_entry(const std::string& entry_text,
                                                           const std::string& address) override;
};

} // namespace capsulon::linux_host

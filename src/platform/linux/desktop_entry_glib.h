#pragma once
// Desktop entries read and started by GLib, so that an entry means here what it
// means to the desktop's own menus.
#include "platform/process_launcher.h"

#include <optional>
#include <string>

namespace capsulon::linux_host {

// Starts what the desktop entry text runs (see ProcessLauncher), through GIO's
// desktop app info: the Exec program found on PATH, its arguments kept, the
// field codes replaced by the address, no shell. The address goes in the file
// codes %f and %F as well: it is never a local file, and GIO would drop it there.
std::optional<DesktopEntryFailure> start_desktop_entry_with_gio(const std::string& entry_text,
                                                                const std::string& address);

} // namespace capsulon::linux_host

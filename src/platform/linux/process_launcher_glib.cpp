/*
 * Starts programs without waiting for them to end, either from an argument vector through GLib or
 * from a desktop entry through GIO. For the argument vector, nullopt means started and a string
 * holds the reason it was not.
 */
#include "platform/linux/process_launcher_glib.h"

#include "platform/linux/desktop_entry_glib.h"

#include <glib.h>

namespace capsulon::linux_host {

std::optional<std::string>
GlibProcessLauncher::start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return "no program";
    }
    std::vector<gchar*> pointers;
    // GLib wants a null-terminated array, hence the extra slot. The entries point into argv's own
    // strings, which must stay unchanged until the spawn call returns.
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<gchar*>(argument.c_str()));
    }
    pointers.push_back(nullptr);

    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL);
    if (g_spawn_async(nullptr, pointers.data(), nullptr, flags, nullptr, nullptr, nullptr,
                      &error)) {
        return std::nullopt;
    }
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

std::optional<DesktopEntryFailure>
GlibProcessLauncher::start_desktop_entry(const std::string& entry_text,
                                         const std::string& address) {
    return start_desktop_entry_with_gio(entry_text, address);
}

} // namespace capsulon::linux_host

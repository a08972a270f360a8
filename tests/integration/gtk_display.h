#pragma once
// For tests that need GTK on a real X display: why they cannot run here, if so.
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace capsulon {

// Initialises GTK once per process; nothing when it is ready to use.
inline std::optional<std::string> gtk_display_unavailable() {
    if (std::getenv("DISPLAY") == nullptr) {
        return "no X display";
    }
    static const bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) {
        return "GTK cannot open the display";
    }
    return std::nullopt;
}

} // namespace capsulon

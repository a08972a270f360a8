#pragma once
// For tests that need GTK on a real X display: why they cannot run here, if so.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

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

// Runs the default main loop until `done` holds or `limit` has passed; whether
// it holds. Sleeps briefly whenever the loop has nothing to do.
template <typename Condition>
bool pump_main_loop_until(Condition done,
                          std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return done();
}

} // namespace capsulon

#pragma once
// The constant description of the application, built once per run on the
// context thread and handed to the host.
#include "app/asset_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct AppIdentity {
    std::string product_name = "Capsulon";
    std::string version = "0.2.0";
    int version_major = 0;
    int version_minor = 2;
    int version_patch = 0;
    std::string identifier = "com.orvento.capsulon";
    std::string package_name = "capsulon";
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string page; // key of the embedded page, without the leading "/"
    // Where the window first appears; not given: the desktop places it.
    std::optional<double> x;
    std::optional<double> y;
    double width = 0;
    double height = 0;
    double min_width = 0; // 0: no minimum
    double min_height = 0;
    bool resizable = true;
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
};

// 16 × 16 RGBA, rows from the top: the icon of every window without its own.
using WindowIcon = std::array<std::uint8_t, 16 * 16 * 4>;

struct AppContext {
    AppIdentity identity;
    std::vector<WindowConfig> windows; // created by the host at start-up
    AssetTable assets;                 // a view over the static embedded table
    WindowIcon default_window_icon{};
};

AppContext build_app_context(const AssetTable& assets);

// Declarations of the two windows the program shows.
WindowConfig capsule_window_config();
WindowConfig settings_window_config();

// The 16 × 16 window icon: the program's icon (app/app_icon.h) at window size.
WindowIcon draw_window_icon();

} // namespace capsulon

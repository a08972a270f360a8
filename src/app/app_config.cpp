#include "app/app_config.h"

#include <algorithm>
#include <cmath>

namespace capsulon {

WindowConfig capsule_window_config() {
    WindowConfig window;
    window.label = "main";
    window.title = "Capsulon";
    window.page = "index.html";
    window.x = 0;
    window.y = 0;
    window.width = 340;
    window.height = 84;
    window.resizable = false;
    window.transparent = true;
    window.decorations = false;
    window.shadow = false;
    window.always_on_top = true;
    window.skip_taskbar = true;
    window.visible = true;
    window.focus = true;
    return window;
}

WindowConfig settings_window_config() {
    WindowConfig window;
    window.label = "settings";
    window.title = "Capsulon - 设置";
    window.page = "settings.html";
    window.width = 1000;
    window.height = 600;
    window.min_width = 800;
    window.min_height = 500;
    return window;
}

WindowIcon draw_window_icon() {
    WindowIcon icon{};
    // A white disc of radius 6 around (8, 8) with a one-pixel soft rim.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const double d = std::hypot(x - 7.5, y - 7.5);
            if (d > 7.0) {
                continue;
            }
            const auto offset = static_cast<std::size_t>((y * 16 + x) * 4);
            const double alpha = d <= 6.0 ? 255.0 : std::clamp((7.0 - d) * 255.0, 0.0, 255.0);
            icon[offset] = icon[offset + 1] = icon[offset + 2] = 255;
            icon[offset + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return icon;
}

AppContext build_app_context(const AssetTable& assets) {
    AppContext context;
    context.windows.push_back(capsule_window_config());
    context.assets = assets;
    context.default_window_icon = draw_window_icon();
    return context;
}

} // namespace capsulon

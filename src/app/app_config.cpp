/*
 * Builds the fixed window descriptions and the start-up context. Only the capsule window is put in
 * the context's list; the settings window's description is available separately.
 */
#include "app/app_config.h"

#include "app/app_icon.h"

#include <algorithm>

namespace capsulon {

// The position is given, so the window starts at 0, 0 instead of where the desktop would place it.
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
    // Size 16 yields 16 * 16 * 4 = 1024 bytes, exactly what WindowIcon holds; a larger size would
    // make the copy overrun it.
    const std::vector<std::uint8_t> drawn = draw_app_icon(16);
    WindowIcon icon{};
    std::copy(drawn.begin(), drawn.end(), icon.begin());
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

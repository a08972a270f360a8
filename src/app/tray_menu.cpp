/*
 * Describes the tray and turns its menu choices into calls on the application; items and handler
 * share the id constants, which is what ties a choice to its action.
 */
#include "app/tray_menu.h"

#include "app/tray_icon.h"

namespace capsulon {

TraySpec app_tray_spec(AppHandle& app) {
    TraySpec tray_spec;
    tray_spec.icon_width = tray_icon_size;
    tray_spec.icon_height = tray_icon_size;
    // The pixels fill exactly the width and height set above, so size and drawing must change
    // together.
    tray_spec.icon_rgba = draw_tray_icon();
    tray_spec.tooltip = std::string(tray_tooltip);
    tray_spec.items = {{std::string(tray_settings_id), "设置"},
                       {std::string(tray_quit_id), "退出"}};
    tray_spec.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
    return tray_spec;
}

void on_tray_menu_event(AppHandle& app, std::string_view id) {
    if (id == tray_quit_id) {
        app.exit(0);
    } else if (id == tray_settings_id) {
        app.open_settings();
    }
}

std::optional<std::string> create_app_tray(TrayService& trays, AppHandle& app) {
    return trays.create(app_tray_spec(app));
}

} // namespace capsulon

#include "app/tray_menu.h"

#include "app/tray_icon.h"

namespace capsulon {

TraySpec app_tray_spec(AppHandle& app) {
    TraySpec spec;
    spec.icon_width = tray_icon_size;
    spec.icon_height = tray_icon_size;
    spec.icon_rgba = draw_tray_icon();
    spec.tooltip = std::string(tray_tooltip);
    spec.items = {{std::string(tray_settings_id), "设置"}, {std::string(tray_quit_id), "退出"}};
    spec.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
    return spec;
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

#pragma once
#include "platform/app_handle.h"
#include "platform/tray.h"

#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

inline constexpr std::string_view tray_tooltip = "Capsulon";
inline constexpr std::string_view tray_settings_id = "settings";
inline constexpr std::string_view tray_quit_id = "quit";

// The icon, tooltip and the two menu items [settings, quit]; choices go to
// on_tray_menu_event with `app`, which must outlive the tray.
TraySpec app_tray_spec(AppHandle& app);

// "settings" opens the settings window, "quit" ends the program with exit
// code 0, any other id does nothing.
void on_tray_menu_event(AppHandle& app, std::string_view id);

// Builds the program's tray; the error is the backend's reason.
std::optional<std::string> create_app_tray(TrayService& trays, AppHandle& app);

} // namespace capsulon

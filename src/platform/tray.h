#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct TrayMenuItem {
    std::string id;
    std::string label;
};

struct TraySpec {
    int icon_width = 0;
    int icon_height = 0;
    std::vector<std::uint8_t> icon_rgba; // rows top to bottom, 4 bytes a pixel
    std::string tooltip;
    std::vector<TrayMenuItem> items; // in the order the menu shows them
    // Runs on the UI thread with the id of the chosen item.
    std::function<void(const std::string& id)> on_menu_event;
};

// The icon in the desktop's notification area with its menu.
struct TrayService {
    virtual ~TrayService() = default;
    // Shows the tray icon until the service is destroyed. Call on the UI thread,
    // once. Returns the reason when it cannot be built.
    virtual std::optional<std::string> create(TraySpec tray_spec) = 0;
};

} // namespace capsulon

#pragma once
#include "platform/tray.h"

#include <filesystem>
#include <memory>

typedef struct _GtkMenu GtkMenu;

namespace capsulon {

// The tray through a StatusNotifierItem (Ayatana AppIndicator) with a GtkMenu.
// The icon is written as a PNG into a private folder ($XDG_RUNTIME_DIR/capsulon,
// else a new temporary folder, mode 0700) because the indicator takes icons by
// file. Use on the GTK main thread. With no tray host on the desktop the icon
// stays invisible, without error.
class IndicatorTray final : public TrayService {
  public:
    IndicatorTray();
    ~IndicatorTray() override;
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;

    std::optional<std::string> create(TraySpec tray_spec) override;

    // After create: the icon file and the menu the indicator shows.
    const std::filesystem::path& icon_path() const;
    GtkMenu* menu() const;

    struct Parts;

  private:
    std::unique_ptr<Parts> parts_;
};

} // namespace capsulon

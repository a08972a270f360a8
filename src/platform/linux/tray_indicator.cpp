#include "platform/linux/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace capsulon {
namespace {

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};

// A folder only this user can enter: the runtime folder's own, else a new one.
std::optional<std::filesystem::path> private_folder(std::string& error) {
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "capsulon";
        if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
            struct stat info {};
            // Not a link, ours, and closed to others; else fall back.
            if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                info.st_uid == getuid() && (info.st_mode & 077) == 0)
                return folder;
        }
    }
    GError* raw_error = nullptr;
    gchar* made = g_dir_make_tmp("capsulon-XXXXXX", &raw_error); // mode 0700
    if (!made) {
        const std::unique_ptr<GError, GErrorDeleter> owned(raw_error);
        error = owned ? owned->message : "cannot create a private folder";
        return std::nullopt;
    }
    std::filesystem::path folder(made);
    g_free(made);
    return folder;
}

std::optional<std::string> write_png(const TraySpec& tray_spec, const std::filesystem::path& path) {
    const auto expected = static_cast<std::size_t>(tray_spec.icon_width) *
                          static_cast<std::size_t>(tray_spec.icon_height) * 4;
    if (tray_spec.icon_width <= 0 || tray_spec.icon_height <= 0 ||
        tray_spec.icon_rgba.size() != expected)
        return "the tray icon image has the wrong size";
    const std::unique_ptr<GdkPixbuf, GObjectDeleter<GdkPixbuf>> pixbuf(gdk_pixbuf_new_from_data(
        tray_spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, tray_spec.icon_width,
        tray_spec.icon_height, tray_spec.icon_width * 4, nullptr, nullptr));
    if (!pixbuf)
        return "cannot build the tray icon image";
    GError* raw_error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw_error, nullptr)) {
        const std::unique_ptr<GError, GErrorDeleter> owned(raw_error);
        return "cannot write the tray icon: " +
               std::string(owned ? owned->message : "unknown error");
    }
    return std::nullopt;
}

struct MenuDeleter {
    void operator()(GtkWidget* menu) const {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
};

struct MenuChoice {
    std::string id;
    std::function<void(const std::string&)>* on_menu_event;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* choice = static_cast<MenuChoice*>(data);
    if (*choice->on_menu_event)
        (*choice->on_menu_event)(choice->id);
}

} // namespace

struct IndicatorTray::Parts {
    std::unique_ptr<GDBusConnection, GObjectDeleter<GDBusConnection>> session_bus;
    std::filesystem::path folder;
    std::filesystem::path icon_path;
    std::function<void(const std::string&)> on_menu_event;
    std::vector<std::unique_ptr<MenuChoice>> choices;
    std::unique_ptr<GtkWidget, MenuDeleter> menu; // a reference we hold
    std::unique_ptr<AppIndicator, GObjectDeleter<AppIndicator>> indicator;

    ~Parts() {
        indicator.reset();
        menu.reset();
        std::error_code ignored;
        if (!icon_path.empty())
            std::filesystem::remove(icon_path, ignored);
        // Goes only when empty: another instance may share the runtime folder.
        if (!folder.empty())
            std::filesystem::remove(folder, ignored);
    }
};

IndicatorTray::IndicatorTray() = default;

IndicatorTray::~IndicatorTray() = default;

std::optional<std::string> IndicatorTray::create(TraySpec tray_spec) {
    if (parts_)
        return "the tray already exists";
    auto parts = std::make_unique<Parts>();

    // One name per process, so two instances and the desktop's icon cache never mix them up.
    const std::string icon_name = "capsulon-tray-" + std::to_string(getpid());
    // Another instance that quits removes the shared folder once it is empty, which may fall
    // between making it here and writing into it: then it is made again, once.
    for (int attempt = 0;; ++attempt) {
        std::string folder_error;
        const auto folder = private_folder(folder_error);
        if (!folder)
            return "cannot create the tray icon folder: " + folder_error;
        parts->folder = *folder;
        const std::filesystem::path icon_path = *folder / (icon_name + ".png");
        auto error = write_png(tray_spec, icon_path);
        if (!error) {
            parts->icon_path = icon_path;
            break;
        }
        std::error_code ignored;
        if (attempt > 0 || std::filesystem::exists(*folder, ignored))
            return error;
    }

    parts->on_menu_event = std::move(tray_spec.on_menu_event);
    GtkWidget* menu = gtk_menu_new();
    parts->menu.reset(GTK_WIDGET(g_object_ref_sink(menu)));
    for (const TrayMenuItem& item : tray_spec.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        auto choice = std::make_unique<MenuChoice>(MenuChoice{item.id, &parts->on_menu_event});
        g_signal_connect(entry, "activate", G_CALLBACK(on_item_activate), choice.get());
        parts->choices.push_back(std::move(choice));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);

    // The indicator looks for the tray host and fetches the session bus, both
    // asynchronously; when the host's answer wins that race (a loaded machine, a
    // host already running) the indicator never registers and no icon shows.
    // With the bus connected first, its own fetch is answered at once.
    parts->session_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));

    AppIndicator* indicator = app_indicator_new_with_path("capsulon", icon_name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          parts->folder.c_str());
    if (!indicator)
        return "cannot create the tray icon";
    parts->indicator.reset(indicator);
    app_indicator_set_title(indicator, tray_spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

    parts_ = std::move(parts);
    return std::nullopt;
}

const std::filesystem::path& IndicatorTray::icon_path() const {
    static const std::filesystem::path none;
    return parts_ ? parts_->icon_path : none;
}

GtkMenu* IndicatorTray::menu() const {
    return parts_ && parts_->menu ? GTK_MENU(parts_->menu.get()) : nullptr;
}

} // namespace capsulon

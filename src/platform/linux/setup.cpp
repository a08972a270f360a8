/*
 * Builds the program's services into Runtime on the UI thread, then starts the background loops
 * that use them. The main window is realized and placed first, since the monitor's measurements
 * feed the application state and the hover controller. Secrets come before settings, settings
 * before state, and state before the hot key and the watchers, as each step is handed the one
 * before. The loops share that state, the host's events and the notices through Runtime, which
 * therefore has to outlive them. A failure is returned as text before any loop has started.
 */
#include "platform/linux/setup.h"

#include "app/placement.h"
#include "app/tray_menu.h"
#include "links/clipboard_watcher.h"
#include "links/open_link_shortcut.h"
#include "platform/clock.h"
#include "platform/linux/cover_scaling_gdk.h"
#include "platform/linux/opener.h"
#include "platform/linux/secret_store_linux.h"
#include "platform/linux/setup_workers.h"
#include "platform/linux/window_placement.h"
#include "status/connectivity_watcher.h"
#include "status/privacy_watcher.h"
#include "window/hover_controller.h"

#include <gtk/gtk.h>

namespace capsulon::linux_host {
namespace {

// GDK reports monitor sizes in logical pixels, so each value is multiplied by the scale factor to
// get physical ones: a 1280-wide monitor at scale 2 gives a width of 2560, and a work area
// starting at y 30 gives 60. Returns nothing while the widget has no GDK window, that is, before
// it is realized, or when no monitor is found.
std::optional<MonitorInfo> monitor_of(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    GdkDisplay* display = gtk_widget_get_display(window);
    if (gdk_window == nullptr || display == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    GdkRectangle work_area{};
    gdk_monitor_get_workarea(monitor, &work_area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorInfo{static_cast<double>(geometry.width) * scale, static_cast<double>(scale),
                       static_cast<double>(work_area.width) * scale,
                       static_cast<double>(work_area.height) * scale,
                       static_cast<double>(work_area.y) * scale};
}

// The monitor's top left corner in physical pixels, by the same scaling as monitor_of: x 1920 at
// scale 2 becomes 3840. Without a window or monitor it falls back to the default point instead of
// reporting a failure.
PhysicalPoint monitor_origin_of(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_window != nullptr && display != nullptr
                              ? gdk_display_get_monitor_at_window(display, gdk_window)
                              : nullptr;
    if (monitor == nullptr) {
        return {};
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return {geometry.x * scale, geometry.y * scale};
}

} // namespace

// Returns nothing on success, or the reason the start-up cannot go on. What was built before a
// failure stays in `runtime`, and the caller has to clear it up, as run_with does with the tray.
std::optional<std::string> setup_app(Host& host, LinuxAppHandle& app, Runtime& runtime,
                                     CommandContext& commands,
                                     const LyricEndpoints& lyric_endpoints) {
    PageWindow* main_window = host.find_window("main");
    if (main_window == nullptr) {
        return "no window labelled \"main\"";
    }
    GtkWidget* widget = main_window->window;
    // Creates the GDK window without showing it; before this, monitor_of would find no window and
    // return nothing.
    gtk_widget_realize(widget);

    const Placement placement = compute_placement(
        static_cast<double>(gtk_widget_get_scale_factor(widget)), monitor_of(widget));
    // Placed at the top edge, y 0, with the horizontal position taken from the computed placement.
    place_window(GTK_WINDOW(widget), WindowOrigin{placement.home_x, 0},
                 WindowExtent{capsule_width, capsule_height});
    // The capsule starts letting the mouse through; the hover controller takes it back.
    apply_click_through(*main_window, true);

    // Made before the settings store, which is given a reference to it.
    runtime.secrets = make_user_secret_store(default_data_home());
    runtime.settings =
        std::make_unique<SettingsStore>(default_settings_base_folder(), *runtime.secrets);
    // Loaded once here; the state and the hot key below both start from this one reading.
    const SettingsData settings = load_settings_file(*runtime.settings);
    runtime.state = std::make_unique<AppState>(make_app_state(settings, placement.screen_width));
    runtime.state->work_area_width = placement.work_area_width;
    runtime.state->work_area_height = placement.work_area_height;
    runtime.state->work_area_top = placement.work_area_top;
    // Command bodies reach the state through this pointer, so it has to be set before the first
    // command runs. Runtime owns the state on the heap, and replacing it would leave the pointer
    // dangling.
    commands.state = runtime.state.get();

    runtime.tray = std::make_unique<IndicatorTray>();
    // The last step that can fail the set-up, and it comes before the worker loops start, so an
    // error return leaves no loop running.
    if (auto error = create_app_tray(*runtime.tray, app)) {
        return "failed to build the tray: " + *error;
    }

    // A key the service refuses leaves the program without a hot key until the next save.
    runtime.hotkeys = std::make_unique<X11Hotkeys>();
    // The handler shares pending_urls with the clipboard watcher below: the shortcut works on the
    // same links that the watcher deals with.
    runtime.hotkeys->register_key(
        settings.shortcut_key,
        open_link_shortcut_handler(runtime.state->pending_urls, open_with_default_handler_logged));

    runtime.pointer = std::make_unique<X11PointerSource>(host, "main");
    runtime.input_shape = std::make_unique<GtkInputShape>(host, "main");
    runtime.window_shape = std::make_unique<GtkWindowShape>(host, "main");
    runtime.capsule_animator = std::make_unique<ThreadAnimator>(app.window("main"), system_clock());
    // The screen measurements are taken here, on the UI thread, and handed to the hover loop as
    // plain numbers, so the loop need not ask GDK for them.
    const HoverConfig hover_config{placement.screen_width, placement.window_scale,
                                   monitor_origin_of(widget)};
    const HoverDeps hover{*runtime.state,   runtime.media_present,     hover_config,
                          *runtime.pointer, *runtime.input_shape,      *runtime.capsule_animator,
                          host.events(),    runtime.window_shape.get()};
    // The network monitor follows the main loop that is current when it is made.
    runtime.network = std::make_unique<GioNetworkState>();
    runtime.bluetooth = std::make_unique<BluezDevices>();
    runtime.capability_usage = std::make_unique<LinuxCapabilityUsage>();
    runtime.clipboard = std::make_unique<GtkClipboardReader>();
    // The connectivity and clipboard watchers get the same notice dependencies, so their notices
    // go through one shared runtime.notices and heed the same hover lock and expanded flag.
    const NoticeDeps notice{host.events(), runtime.state->hover_locked,
                            runtime.state->capsule_expanded, system_clock(), runtime.notices};
    const ConnectivityDeps connectivity{*runtime.network, *runtime.bluetooth,
                                        notice_shower(notice)};
    const PrivacyDeps privacy{*runtime.capability_usage, host.events()};
    const ClipboardWatcherDeps clipboard{*runtime.clipboard, runtime.state->clipboard_enabled,
                                         runtime.state->pending_urls, runtime.state->shortcut_key,
                                         notice};
    // Shared ownership, unlike most services here, because the media loop's sources take a share
    // of it.
    runtime.player_windows = std::make_shared<X11PlayerWindows>();
    const MediaLoopDeps media = make_media_loop_deps(
        runtime.state->lyric_mode, runtime.media_present, runtime.lyric_generation,
        runtime.lyric_fetch_slot, host.events(),
        MediaLoopSources{runtime.media_sessions, runtime.player_windows, lyric_endpoints,
                         [](std::string_view bytes) {
                             // Passed in as a function so that the media loop does not depend on
                             // GDK; the two limits bound the size shown and the pixel count
                             // accepted.
                             return scale_cover_image(bytes, cover_shown_pixels,
                                                      max_cover_pixel_count);
                         }});
    // Started last, when everything the loops refer to exists. Each lambda captures its
    // dependencies by value, because these locals end when setup_app returns while the loops run
    // on; the services behind them stay alive in Runtime. Each loop gets a stop token to watch for
    // the request to end.
    start_setup_workers(
        runtime.workers,
        {.hover =
             [hover](std::stop_token stop) { run_hover_controller(hover, system_clock(), stop); },
         .connectivity =
             [connectivity](std::stop_token stop) {
                 run_connectivity_watcher(connectivity, system_clock(), stop);
             },
         .privacy =
             [privacy](std::stop_token stop) {
                 run_privacy_watcher(privacy, system_clock(), stop);
             },
         .clipboard =
             [clipboard](std::stop_token stop) {
                 run_clipboard_watcher(clipboard, system_clock(), stop);
             },
         .media = [media](std::stop_token stop) { run_media_loop(media, system_clock(), stop); }});
    return std::nullopt;
}

} // namespace capsulon::linux_host

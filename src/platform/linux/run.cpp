#include "app/run.h"

#include "app/app_config.h"
#include "app/app_icon.h"
#include "app/private_files.h"
#include "app/assets.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/worker_pool.h"
#include "platform/clock.h"
#include "platform/linux/autostart_entries_glib.h"
#include "platform/linux/context_thread.h"
#include "platform/linux/host.h"
#include "platform/linux/key_sender_xtest.h"
#include "platform/linux/linux_app_handle.h"
#include "platform/linux/geoclue_locator.h"
#include "platform/linux/opener.h"
#include "platform/linux/process_launcher_glib.h"
#include "platform/linux/quit_signals.h"
#include "platform/linux/setup.h"
#include "platform/linux/run_with.h"
#include "platform/linux/ui_thread.h"
#include "settings/auto_start.h"
#include "settings/settings_file.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace capsulon {
namespace {

// Long enough for any save of a few kilobytes, short enough for a logout.
constexpr std::chrono::milliseconds settings_save_bound{3000};

[[noreturn]] void end_process(int code) {
    // Worker threads are never joined: they end with the process.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace

int run() {
    return linux_host::run_with({});
}

namespace linux_host {

int run_with(const RunWiring& wiring) {
    // Before anything else, so that a quit signal during start-up is not lost.
    QuitSignals quit_signals;
    AppContext context =
        build_context_on_large_stack([] { return build_app_context(embedded_asset_table()); });

    // The windows' class (WM_CLASS) names the desktop entry and icon they belong to.
    g_set_prgname(std::string(app_icon_name).c_str());
    // Placement, keep-above, click-through and the hot key need X11: on a Wayland
    // session the program runs through XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "fatal: cannot open an X display (DISPLAY=%s); Capsulon needs X11 or "
                     "XWayland\n",
                     display != nullptr ? display : "");
        end_process(101);
    }
    mark_ui_thread();

    // The table is made once setup has built the services its bodies use; no page
    // call is delivered before setup returns, since calls arrive on the main loop.
    std::optional<CommandTable> table;
    // Bodies that wait on a remote server get threads of their own, so a silent
    // service never delays a media, window or settings command.
    WorkerPool local_pool;
    WorkerPool network_pool;
    CommandContext command_context{nullptr, nullptr, &local_pool, &network_pool};
    const auto commands = [&](const PageMessage& message, const PageReply& reply) {
        if (!table) {
            return false;
        }
        PageCall call;
        call.name = message.name;
        call.window_label = message.window_label;
        call.args = message.args;
        return invoke_handler(*table, command_context, call, [reply](CommandOutcome outcome) {
            reply(outcome.ok, std::move(outcome.json_text));
        });
    };
    Host host(context, commands, open_with_default_handler);
    LinuxAppHandle app(host);
    command_context.app = &app;
    quit_signals.quit_through(app);

    for (const auto& window : context.windows) {
        if (!host.create_window(window)) {
            std::fprintf(stderr, "fatal: failed to run the application: cannot create window %s\n",
                         window.label.c_str());
            end_process(101);
        }
    }

    Runtime runtime;
    if (auto error = setup_app(host, app, runtime, command_context, wiring.lyric_endpoints)) {
        std::fprintf(stderr, "fatal: setup failed: %s\n", error->c_str());
        runtime.tray.reset();
        end_process(101);
    }
    // A recording the settings page cannot finish (its window closed, its page
    // reloaded) must not leave the hot keys standing aside.
    host.on_page_left([&hotkeys = *runtime.hotkeys](const std::string& label) {
        if (label == "settings") {
            hotkeys.set_paused(false);
        }
    });
    const auto keys = make_xtest_key_sender();
    GlibProcessLauncher launcher;
    GeoClueLocator locator;
    GtkPopupMenu context_menu;
    CommandServices services;
    services.key_sender = keys.get();
    services.settings_store = runtime.settings.get();
    services.hotkeys = runtime.hotkeys.get();
    services.default_opener = open_with_default_handler_logged;
    services.launcher = &launcher;
    services.locator = &locator;
    services.status_endpoints = wiring.status_endpoints;
    services.home_folder = user_home_folder().value_or("/");
    services.media = {runtime.media_sessions.get(), keys.get(), &runtime.master_volume};
    const GKeyFileAutoStartEntries auto_start_entries;
    const AutoStartPlace auto_start = default_auto_start_place(auto_start_entries);
    services.auto_start = &auto_start;
    services.window = {runtime.capsule_animator.get(), &context_menu, &host.events(),
                       &system_clock(), runtime.window_shape.get()};
    table.emplace(make_command_table(services));
    if (wiring.after_setup) {
        wiring.after_setup(host);
    }
    const int exit_code = host.run_loop();
    // The process ends without unwinding: the tray's icon file and folder go first.
    runtime.tray.reset();
    // A save that is writing the settings file now finishes first, so a quit
    // (the tray's, or a signal's) never cuts the file's replacement short.
    const auto no_more_saves = runtime.settings->close_for_exit(settings_save_bound);
    end_process(exit_code);
}

} // namespace linux_host

} // namespace capsulon

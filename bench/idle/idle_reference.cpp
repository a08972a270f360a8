// The yardstick for the idle benchmark: the least a transparent GTK 3 + WebKitGTK
// window with a once-a-second clock can cost. Same window kind as the capsule (RGBA
// visual, undecorated, keep-above, ephemeral context), nothing else.
//
//   capsulon_idle_reference [default|program] [disc|lyric] [polls]
//
// "default" (the default) leaves the rendering mode to WebKit; "program" draws the
// way the program's web views do (platform/linux/web_view_rendering.h). "disc" puts the
// capsule's turning disc with a cover beside the clock (36 px, ten steps a second: what
// the lyric view's disc draws), so that its price alone shows. "lyric" is the least a lyric
// view can draw: the clock's box as wide as the lyric view's capsule, holding that disc and a
// line that fades out and in to a new text every 2.5 s, as the lyric view's line does.
// "polls" adds what the program reads while its lyric view plays, apart from drawing, with the
// program's own code at the program's rates: the hover controller's pointer and window frame
// every 16 ms, and the media loop's track every 200 ms (the MPRIS players over the session bus,
// the playing one's position asked each time, and the cover file's version).
// The window has the folded capsule's size.
#include "app/thread_name.h"
#include "media/cover_art.h"
#include "media/current_track.h"
#include "media/media_loop.h"
#include "platform/clock.h"
#include "platform/linux/mpris_sessions.h"
#include "platform/linux/pointer_reads_x11.h"
#include "platform/linux/web_view_rendering.h"
#include "platform/linux/x11_player_windows.h"
#include "window/hover_controller.h"
#include "window/window_geometry.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: transparent; }
#clock { margin: 5px auto; width: 140px; height: 50px; border-radius: 25px; background: #1c1c1e;
         color: #fff; font: 600 18px sans-serif; display: flex; align-items: center;
         justify-content: center; }
</style></head><body><div id="clock"></div><script>
const clock = document.getElementById("clock");
const show = () => { clock.textContent = new Date().toLocaleTimeString(); };
show();
const clockTimer = setInterval(show, 1000);
</script></body></html>)";

// Added before the page's end for "disc": the disc left of the clock, in the same window.
constexpr const char* kDisc = R"(<style>
.disc { position: fixed; left: 58px; top: 12px; width: 36px; height: 36px; border-radius: 50%;
        overflow: hidden;
        background: radial-gradient(circle, #1a1a1a 0%, #111 28%, #1a1a1a 30%, #222 100%); }
.cover { position: absolute; inset: 9px; border-radius: 50%;
         background: conic-gradient(#dc3c28 0 25%, #f0c828 0 50%, #3c8cdc 0 75%, #3cb45a 0);
         animation: spin 8s steps(80, end) infinite; }
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
</style><div class="disc"><div class="cover"></div></div>)";

// Added before the page's end for "lyric": the lyric view's box, disc and line, where the
// line's fade and the time to the text change are the lyric view's (web/styles/media.css,
// web/src/capsule/media.js).
constexpr const char* kLyric = R"(<style>
#clock { width: 320px; justify-content: flex-start; gap: 8px; padding: 0 12px 0 14px;
         box-sizing: border-box; }
#clock > .disc { position: relative; left: auto; top: auto; flex: none; }
#clock > .line { flex: 1; min-width: 0; font: 600 14px sans-serif; white-space: nowrap;
                 overflow: hidden; transition: opacity .18s; }
#clock > .line.fade { opacity: 0; }
</style><script>
clearInterval(clockTimer);
const disc = document.querySelector(".disc");
const line = document.createElement("div");
line.className = "line";
const lines = ["刮风这天 我试过握着你手", "但偏偏 雨渐渐 大到我看你不见"];
let next = 0;
const change = () => {
  line.classList.add("fade");
  setTimeout(() => {
    line.textContent = lines[next++ % lines.length];
    line.classList.remove("fade");
  }, 140);
};
clock.replaceChildren(disc, line);
change();
setInterval(change, 2500);
</script>)";

gboolean draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

// The reads of the program's "hover" and "media" threads, on threads of those names; only
// what they decide from the reads (a fold, an event to the page) is left out.
struct ProgramPolls {
    explicit ProgramPolls(GtkWidget* window) : frame(window) {}

    // The hover controller's poll: the window's frame only once the pointer is known.
    void hover(std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (pointer.position()) {
                (void)frame.get();
            }
            capsulon::system_clock().sleep_for(capsulon::hover_poll_interval);
        }
    }

    // The media loop's read of the track, after the sleep as there.
    void media(std::stop_token stop) {
        while (!stop.stop_requested()) {
            capsulon::system_clock().sleep_for(capsulon::media_poll_interval);
            if (stop.stop_requested()) {
                break;
            }
            if (const auto track = capsulon::current_followed_track(sessions, windows)) {
                (void)capsulon::file_cover_version(track->cover.url);
            }
        }
    }

    capsulon::linux_host::XcbPointer pointer;
    capsulon::linux_host::ConfiguredFrame frame;
    capsulon::MprisSessions sessions;
    capsulon::X11PlayerWindows windows;
    // Last, so they stop before what they read goes.
    std::jthread hover_thread =
        capsulon::start_named_jthread("hover", [this](std::stop_token stop) { hover(stop); });
    std::jthread media_thread =
        capsulon::start_named_jthread("media", [this](std::stop_token stop) { media(stop); });
};

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool as_program = argc > 1 && std::strcmp(argv[1], "program") == 0;
    const bool with_disc = argc > 2 && std::strcmp(argv[2], "disc") == 0;
    const bool with_lyric = argc > 2 && std::strcmp(argv[2], "lyric") == 0;
    const bool with_polls = argc > 3 && std::strcmp(argv[3], "polls") == 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Idle reference");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    constexpr capsulon::LogicalSize size = capsulon::folded_window_size;
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), 790, 0);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(draw_transparent), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = webkit_web_view_new_with_context(context);
    if (as_program) {
        capsulon::linux_host::apply_web_view_rendering(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
    }
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_container_add(GTK_CONTAINER(window), view);
    std::string page = kPage;
    if (with_disc || with_lyric) {
        page.insert(page.rfind("</body>"), kDisc);
    }
    if (with_lyric) {
        page.insert(page.rfind("</body>"), kLyric);
    }
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
    gtk_widget_show_all(window);
    // A window that cannot be resized opens at its content's natural size (the web view's is
    // 200 px high); the program sizes its window on the window itself the same way.
    gdk_window_resize(gtk_widget_get_window(window), width, height);
    // Made where the program makes them: on the UI thread, the window realized.
    std::optional<ProgramPolls> polls;
    if (with_polls) {
        polls.emplace(window);
    }
    gtk_main();
    polls.reset();
    g_object_unref(context);
    return 0;
}

// Waits for a top-level window by title (framed by a window manager or not) and for its first
// painted pixel, and prints both moments in milliseconds after a given start:
//
//   capsulon_first_paint TITLE START_NS [TIMEOUT_S]   →   "VISIBLE_MS PAINT_MS WINDOW_ID"
//
// START_NS is the start in nanoseconds since the epoch (`date +%s%N`). A window
// counts as painted once any pixel of it differs from fully transparent black,
// which is what an unpainted RGBA window holds. Exit status 1 on a time-out.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

int ignore_errors(Display*, XErrorEvent*) {
    return 0; // the window may go away while it is looked at
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool has_title(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = title == name;
    XFree(name);
    return same;
}

// The root's children, and theirs: a window manager puts each top-level window in a
// frame of its own.
std::optional<Window> find_window(Display* display, const std::string& title, Window parent_window,
                                  int depth) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent_window, &root_return, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (has_title(display, children[i], title) && is_viewable(display, children[i])) {
            found = children[i];
        }
    }
    for (unsigned i = 0; i < count && !found && depth > 1; ++i) {
        found = find_window(display, title, children[i], depth - 1);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

std::optional<Window> find_window(Display* display, const std::string& title) {
    return find_window(display, title, DefaultRootWindow(display), 2);
}

bool has_painted(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool painted = false;
    for (int y = 0; y < image->height && !painted; ++y) {
        for (int x = 0; x < image->width && !painted; ++x) {
            painted = XGetPixel(image, x, y) != 0;
        }
    }
    XDestroyImage(image);
    return painted;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE START_NS [TIMEOUT_S]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const std::int64_t start = std::strtoll(argv[2], nullptr, 10);
    const std::int64_t deadline =
        now_ns() + (argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 30) * 1'000'000'000LL;
    Display* display = nullptr;
    while (display == nullptr && now_ns() < deadline) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (display == nullptr) {
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    std::optional<Window> window;
    std::int64_t visible = 0;
    while (now_ns() < deadline) {
        if (!window) {
            window = find_window(display, title);
            visible = now_ns();
        }
        if (window && has_painted(display, *window)) {
            std::printf("%lld %lld %lu\n", static_cast<long long>((visible - start) / 1'000'000),
                        static_cast<long long>((now_ns() - start) / 1'000'000), *window);
            XCloseDisplay(display);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(display);
    return 1;
}

// Counts what a window sends the X server to draw: the damage rectangles it reports, grouped
// into frames, over a measuring window.
//
//   capsulon_damage_count WINDOW_ID SECONDS [VERBOSE]
//
// Prints "FRAMES RECTS AREA_PX WIDTHxHEIGHT" for the whole window (a frame is a burst of damage
// with less than 4 ms between its rectangles), then one line per frame with its rectangles when
// VERBOSE is given. Exit status 1 when the window or the Damage extension is missing.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto frame_gap = std::chrono::milliseconds(4);

struct Frame {
    Clock::time_point start;
    std::vector<XRectangle> rects;
};

long area_of(const Frame& frame) {
    long area = 0;
    for (const XRectangle& rect : frame.rects) {
        area += static_cast<long>(rect.width) * rect.height;
    }
    return area;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID SECONDS [VERBOSE]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto seconds = std::chrono::seconds(std::strtol(argv[2], nullptr, 10));
    const bool verbose = argc > 3;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    int event_base = 0;
    int error_base = 0;
    if (XDamageQueryExtension(display, &event_base, &error_base) == 0) {
        std::fprintf(stderr, "no Damage extension\n");
        return 1;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        std::fprintf(stderr, "no window %lu\n", window);
        return 1;
    }
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);

    std::vector<Frame> frames;
    Clock::time_point last{};
    const auto end = Clock::now() + seconds;
    const int fd = ConnectionNumber(display);
    while (Clock::now() < end) {
        if (XPending(display) == 0) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            timeval wait{0, 20'000};
            select(fd + 1, &fds, nullptr, nullptr, &wait);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != event_base + XDamageNotify) {
            continue;
        }
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        const auto now = Clock::now();
        if (frames.empty() || now - last > frame_gap) {
            frames.push_back({now, {}});
        }
        frames.back().rects.push_back(notify.area);
        last = now;
    }
    XGetWindowAttributes(display, window, &attributes);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);

    std::size_t rects = 0;
    long area = 0;
    for (const Frame& frame : frames) {
        rects += frame.rects.size();
        area += area_of(frame);
    }
    std::printf("%zu %zu %ld %dx%d\n", frames.size(), rects, area, attributes.width,
                attributes.height);
    if (verbose) {
        for (const Frame& frame : frames) {
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                frame.start - frames.front().start);
            std::printf("%7lld ms %3zu rects %6ld px:", static_cast<long long>(at.count()),
                        frame.rects.size(), area_of(frame));
            for (const XRectangle& rect : frame.rects) {
                std::printf(" %dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y);
            }
            std::printf("\n");
        }
    }
    return 0;
}

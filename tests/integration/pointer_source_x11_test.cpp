// The hover controller's reads on a real display: the pointer from its own X
// connection in device pixels, the window's frame from configure events.
#include "integration/gtk_display.h"
#include "platform/linux/pointer_source_x11.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

void warp_pointer(Display* display, int x, int y) {
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

TEST(XcbPointer, ReadsEveryDevicePixelIncludingOddOnes) {
    const DisplayPtr display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) {
        GTEST_SKIP() << "no X display";
    }
    linux_host::XcbPointer pointer;
    // Odd positions are the ones a read in logical pixels at scale 2 loses.
    for (const PhysicalPoint wanted : {PhysicalPoint{1109, 23}, PhysicalPoint{0, 0},
                                       PhysicalPoint{861, 181}, PhysicalPoint{1110, 24}}) {
        std::optional<PhysicalPoint> read;
        // Tests on the same display may move the pointer too: a few tries.
        for (int attempt = 0; attempt < 5 && read != wanted; ++attempt) {
            warp_pointer(display.get(), wanted.x, wanted.y);
            read = pointer.position();
        }
        EXPECT_EQ(read, wanted) << wanted.x << ", " << wanted.y;
    }
}

TEST(XcbPointer, NoDisplayMeansNoReading) {
    linux_host::XcbPointer pointer(":65000"); // nothing listens there
    EXPECT_EQ(pointer.position(), std::nullopt);
}

// Runs the main loop until `done` holds or 20 s have passed.
template <typename Condition> bool pump_until(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(2ms);
        }
    }
    return done();
}

TEST(ConfiguredFrame, FollowsMovesAndResizesAndEndsWithTheWindow) {
    if (const std::optional<std::string> reason = gtk_display_unavailable()) {
        GTEST_SKIP() << *reason;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 340, 60);
    gtk_window_move(GTK_WINDOW(window), 100, 0);
    gtk_widget_realize(window);
    const int scale = gtk_widget_get_scale_factor(window);
    linux_host::ConfiguredFrame frame(window);
    gtk_widget_show(window);
    ASSERT_TRUE(pump_until([&] {
        return frame.get() == PhysicalRect{100 * scale, 0, 340 * scale, 60 * scale};
    })) << "frame after showing";

    // Read from another thread, as the hover controller does.
    gtk_window_move(GTK_WINDOW(window), 790, 7);
    gtk_window_resize(GTK_WINDOW(window), 340, 84);
    const PhysicalRect moved{790 * scale, 7 * scale, 340 * scale, 84 * scale};
    ASSERT_TRUE(pump_until([&] {
        std::optional<PhysicalRect> seen;
        std::thread([&] { seen = frame.get(); }).join();
        return seen == moved;
    })) << "frame after moving and resizing";

    gtk_widget_destroy(window);
    EXPECT_EQ(frame.get(), std::nullopt);
}

} // namespace
} // namespace capsulon

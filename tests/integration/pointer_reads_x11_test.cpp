// The hover controller's reads on a real display: the pointer from its own X
// connection in device pixels, the window's frame from configure events.
#include "integration/gtk_display.h"
#include "platform/linux/pointer_reads_x11.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// A warp moves the pointer without any device motion; a fake device event is
// motion as a mouse makes it.
void warp_pointer(Display* display, PhysicalPoint to) {
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, to.x, to.y);
    XSync(display, False);
}
void move_pointer(Display* display, PhysicalPoint to) {
    XTestFakeMotionEvent(display, -1, to.x, to.y, CurrentTime);
    XSync(display, False);
}

// Reads until `wanted` comes back or 15 s have passed: the server sends what the
// test did to the pointer's connection on its own schedule.
std::optional<PhysicalPoint> read_until(linux_host::XcbPointer& pointer, PhysicalPoint wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::optional<PhysicalPoint> read = pointer.position();
    while (read != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(16ms);
        read = pointer.position();
    }
    return read;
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
            move_pointer(display.get(), wanted);
            read = read_until(pointer, wanted);
        }
        EXPECT_EQ(read, wanted) << wanted.x << ", " << wanted.y;
    }
}

// A still pointer is answered from the last reading; motion, or the reading's
// age, makes the next read ask the server again.
TEST(XcbPointer, AsksAgainOnlyAfterMotionOrOnceTheReadingIsOld) {
    const DisplayPtr display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) {
        GTEST_SKIP() << "no X display";
    }
    linux_host::XcbPointer never_refreshed(nullptr, std::chrono::hours(1));
    ASSERT_TRUE(never_refreshed.hears_motion()) << "the display reports no raw motion";
    const PhysicalPoint start{300, 301};
    const PhysicalPoint warped{500, 501};
    const PhysicalPoint moved{700, 701};
    for (int attempt = 0; attempt < 5 && never_refreshed.position() != start; ++attempt) {
        move_pointer(display.get(), start);
        read_until(never_refreshed, start);
    }
    ASSERT_EQ(never_refreshed.position(), start);

    warp_pointer(display.get(), warped);
    linux_host::XcbPointer refreshed(nullptr, 0ms);
    ASSERT_EQ(read_until(refreshed, warped), warped) << "a fresh reading sees the warp";
    EXPECT_EQ(never_refreshed.position(), start) << "no motion: the reading is kept";

    move_pointer(display.get(), moved);
    EXPECT_EQ(read_until(never_refreshed, moved), moved) << "motion: asked again";
}

TEST(XcbPointer, NoDisplayMeansNoReading) {
    linux_host::XcbPointer pointer(":65000"); // nothing listens there
    EXPECT_EQ(pointer.position(), std::nullopt);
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
    ASSERT_TRUE(pump_main_loop_until([&] {
        return frame.get() == PhysicalRect{100 * scale, 0, 340 * scale, 60 * scale};
    })) << "frame after showing";

    // Read from another thread, as the hover controller does.
    gtk_window_move(GTK_WINDOW(window), 790, 7);
    gtk_window_resize(GTK_WINDOW(window), 340, 84);
    const PhysicalRect moved{790 * scale, 7 * scale, 340 * scale, 84 * scale};
    ASSERT_TRUE(pump_main_loop_until([&] {
        std::optional<PhysicalRect> seen;
        std::thread([&] { seen = frame.get(); }).join();
        return seen == moved;
    })) << "frame after moving and resizing";

    gtk_widget_destroy(window);
    EXPECT_EQ(frame.get(), std::nullopt);
}

} // namespace
} // namespace capsulon

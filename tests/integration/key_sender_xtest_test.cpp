/*
 * Checks the XTest key sender from the receiving side: KeyWatcher opens its own connection to the
 * X display, maps and focuses a small window, and collects the media key events that reach it. The
 * watcher must exist before keys are sent, since they go to the focused window. Without a display
 * the first test is skipped, while the second asks for a display that does not exist and expects
 * key taps to do nothing.
 */
#include "platform/linux/key_sender_xtest.h"

// gtest before X11: Xlib defines None, Bool and friends as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

// unique_ptr does not call its deleter for a null pointer, so a display that failed to open is not
// closed.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A focused window on the test display that reports the keys it receives.
class KeyWatcher {
  public:
    KeyWatcher() : display_(XOpenDisplay(nullptr)) {
        if (!display_) {
            return;
        }
        Display* d = display_.get();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        // Selected before the window is mapped. StructureNotifyMask is what brings MapNotify, and
        // without it the loop below would wait forever.
        XSelectInput(d, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(d, window_);
        XEvent event;
        // X rejects setting the focus to a window that is not viewable yet, so the focus has to
        // wait for the map.
        do {
            XNextEvent(d, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(d, window_, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request, because the keys come over another
        // connection and could otherwise overtake it.
        XSync(d, False);
    }

    bool available() const { return display_ != nullptr; }

    // (keysym name, pressed) for each media key event that arrives within the
    // wait. Other tests on the display press modifiers and letters: not ours.
    std::vector<std::pair<std::string, bool>> collect(std::size_t count) {
        std::vector<std::pair<std::string, bool>> keys;
        Display* d = display_.get();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (keys.size() < count && std::chrono::steady_clock::now() < give_up) {
            // XNextEvent blocks when the queue is empty, which would defeat the 20 s limit, so it
            // is called only with an event pending.
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                const KeySym symbol = XLookupKeysym(&event.xkey, 0);
                const std::string name = XKeysymToString(symbol) ? XKeysymToString(symbol) : "?";
                if (name.starts_with("XF86Audio")) {
                    keys.emplace_back(name, event.type == KeyPress);
                }
            }
        }
        return keys;
    }

  private:
    std::unique_ptr<Display, DisplayCloser> display_;
    Window window_ = 0;
};

TEST(XTestKeySender, SendsPressThenReleaseOfTheNamedKey) {
    KeyWatcher watcher;
    if (!watcher.available()) {
        GTEST_SKIP() << "no X display";
    }
    auto sender = make_xtest_key_sender();
    tap_key(*sender, MediaKey::volume_up);
    tap_key(*sender, MediaKey::volume_down);
    const std::vector<std::pair<std::string, bool>> expected = {{"XF86AudioRaiseVolume", true},
                                                                {"XF86AudioRaiseVolume", false},
                                                                {"XF86AudioLowerVolume", true},
                                                                {"XF86AudioLowerVolume", false}};
    EXPECT_EQ(watcher.collect(expected.size()), expected);
}

TEST(XTestKeySender, WithoutADisplayKeysGoNowhere) {
    auto sender = make_xtest_key_sender(":987654"); // no such display
    tap_key(*sender, MediaKey::play_pause);         // must not crash or throw
    SUCCEED();
}

} // namespace
} // namespace capsulon

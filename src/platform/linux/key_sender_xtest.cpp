/*
 * Sends media keys as synthetic key events over an X connection that the sender opens for itself.
 * A key goes from its enum value to a keysym name, then to the keycode the server's keyboard map
 * gives it, and is faked through XTest under a mutex. A missing display or extension ends as a
 * null connection, which send checks, so callers see no failure.
 */
#include "platform/linux/key_sender_xtest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace capsulon {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

class XTestKeySender : public KeySender {
  public:
    explicit XTestKeySender(const std::string& display_name)
        : display_(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())) {
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // Dropping the connection folds "no XTest" into "no display", which leaves send with a
        // single null check.
        if (display_ &&
            !XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor)) {
            display_.reset();
        }
    }

    void press(MediaKey key) override { send(key, true); }
    void release(MediaKey key) override { send(key, false); }

  private:
    void send(MediaKey key, bool pressed) {
        // Calls can come from the UI thread and from workers; Xlib wants one at a time.
        std::lock_guard lock(mutex_);
        if (!display_) {
            return;
        }
        const KeySym symbol = XStringToKeysym(media_key_keysym_name(key));
        const KeyCode code = XKeysymToKeycode(display_.get(), symbol);
        if (code == 0) {
            return; // the keyboard map has no such key
        }
        XTestFakeKeyEvent(display_.get(), code, pressed ? True : False, CurrentTime);
        // Xlib buffers requests. Without the flush a key could stay in the buffer until some later
        // call pushes it out.
        XFlush(display_.get());
    }

    std::mutex mutex_;
    std::unique_ptr<Display, DisplayCloser> display_;
};

} // namespace

const char* media_key_keysym_name(MediaKey key) {
    switch (key) {
    case MediaKey::volume_up:
        return "XF86AudioRaiseVolume";
    case MediaKey::volume_down:
        return "XF86AudioLowerVolume";
    case MediaKey::next_track:
        return "XF86AudioNext";
    case MediaKey::previous_track:
        return "XF86AudioPrev";
    case MediaKey::play_pause:
        return "XF86AudioPlay";
    }
    return "";
}

std::unique_ptr<KeySender> make_xtest_key_sender(const std::string& display_name) {
    return std::make_unique<XTestKeySender>(display_name);
}

} // namespace capsulon

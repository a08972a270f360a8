#pragma once
// Global keys grabbed on the X root window with GDK's X connection.
//
// A key is named by its accelerator ("<Ctrl><Shift>k"): the key symbol is
// looked up in the keyboard layout now in force (XKB) and its key code grabbed
// with the named modifiers, once for every state of Caps Lock, Num Lock and
// Scroll Lock, so the lock keys never stop a hot key. When the layout changes
// (`setxkbmap de`, a new keyboard) or another layout of the keymap becomes
// active (a group switch in us,de), every key is looked up and grabbed again.
#include "platform/hotkeys.h"
#include "platform/linux/x11_keyboard_layout.h"

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// Build, use and destroy it on the GTK main thread; key events reach the
// callbacks there.
class X11KeyGrabber final : public KeyGrabber {
  public:
    X11KeyGrabber();
    ~X11KeyGrabber() override;
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    std::optional<std::string> grab(const std::string& accelerator,
                                    std::function<void(HotkeyState)> on_key) override;
    void ungrab(const std::string& accelerator) override;

  private:
    // One passive grab on the server: a key code with its modifiers, taken
    // again with each combination of the ignored lock bits.
    struct Chord {
        unsigned int keycode = 0;
        unsigned int modifiers = 0;
        unsigned int ignored_locks = 0;
        bool operator==(const Chord&) const = default;
    };
    struct NamedKey {
        KeySym keysym = 0;
        bool ctrl = false;
        bool alt = false;
        bool shift = false;
        bool super = false;
    };
    struct Binding {
        NamedKey key;
        std::optional<Chord> chord; // empty while the layout has no such key
        std::shared_ptr<const std::function<void(HotkeyState)>> on_key;
        bool down = false;
    };

    std::optional<Chord> chord_for(const NamedKey& key, const KeyboardLayout& layout) const;
    bool chord_in_use(const Chord& chord) const;
    std::optional<std::string> grab_chord(const Chord& chord);
    void ungrab_chord(const Chord& chord);
    void follow_layout();
    bool deliver(const XKeyEvent& event);

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent* event, gpointer self);
    static gboolean on_layout_changed(gpointer self);

    GdkDisplay* gdk_display_ = nullptr;
    Display* display_ = nullptr;
    int xkb_event_base_ = -1;
    guint pending_layout_ = 0;
    std::map<std::string, Binding> bindings_;
};

} // namespace capsulon

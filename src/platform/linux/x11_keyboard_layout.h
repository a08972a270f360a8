#pragma once
// What the current keyboard layout (XKB) says about keys, for key grabs: which
// key code carries a key symbol, and which real modifier bits the modifier
// and lock keys set.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace capsulon {

struct ModifierMasks {
    unsigned int alt = Mod1Mask;
    unsigned int super = Mod4Mask;
    // The lock modifiers, each of which may be on or off when a hot key is
    // pressed: Caps Lock (Lock), Num Lock and Scroll Lock; 0 when not mapped.
    unsigned int num_lock = 0;
    unsigned int scroll_lock = 0;

    unsigned int locks() const { return LockMask | num_lock | scroll_lock; }
};

// The key code that types `keysym`, with the real modifiers that its level
// needs beyond the ones named (Shift for a symbol on the shifted level).
struct KeyLocation {
    unsigned int keycode = 0;
    unsigned int level_modifiers = 0;
    bool operator==(const KeyLocation&) const = default;
};

class KeyboardLayout {
  public:
    // Reads the layout now in force on the display; empty when XKB is missing.
    static std::optional<KeyboardLayout> read(Display* display);
    ~KeyboardLayout();
    KeyboardLayout(KeyboardLayout&& other) noexcept;
    KeyboardLayout& operator=(KeyboardLayout&&) = delete;
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    ModifierMasks modifier_masks() const;

    // The key for `keysym` in the active group, unshifted before shifted; when
    // the active group has none (a Latin letter on a Cyrillic layout), the key
    // in the first group that has one. Letters match in either case. Empty
    // when no key of the layout types it.
    std::optional<KeyLocation> locate(KeySym keysym) const;

  private:
    KeyboardLayout(XkbDescPtr description, int active_group);
    std::vector<int> groups_in_order() const;
    unsigned int level_mask(unsigned int keycode, int group, int level) const;

    XkbDescPtr description_ = nullptr;
    int active_group_ = 0;
};

} // namespace capsulon

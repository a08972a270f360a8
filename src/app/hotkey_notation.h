#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// A global hot key as the settings page's recorder writes it: modifiers in the
// order Ctrl, Alt, Shift, Super, then one key, joined with "+" ("Alt+O",
// "Ctrl+Shift+K", "F9", "Shift+ArrowUp").
struct HotkeySpec {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    // The key in the recorder's spelling: one upper-cased character, a
    // browser key name or a keypad key ("O", "/", "É", "F9", "ArrowUp", "KP_1").
    std::string key;
    // The X keysym name of the key ("o", "slash", "U00E9", "F9", "Up", "KP_1").
    std::string keysym;
    bool operator==(const HotkeySpec&) const = default;
};

struct HotkeyParse {
    std::optional<HotkeySpec> key_spec;
    std::string error; // set when key_spec is empty
};

// Reads a notation. Modifier and key names are matched without regard to case;
// "Control", "Meta", "Cmd", "Command", "Win", "Option" and "CmdOrCtrl" are
// accepted as aliases. The key "+" is written as a trailing "+" ("Ctrl++").
HotkeyParse parse_hotkey(std::string_view notation);

// True when the key, held with nothing but Shift, is part of typing text (a
// letter, a digit, Space, Enter, an arrow...): grabbed for the whole desktop it
// would swallow what the user types in every other program. Function keys,
// media keys, Print, Pause and Scroll Lock may stand alone.
bool takes_typing(const HotkeySpec& key_spec);

// The canonical notation of a key ("Ctrl+Alt+K").
std::string hotkey_notation(const HotkeySpec& key_spec);

// The GTK accelerator text for the key ("<Ctrl><Alt>k", "F9", "<Shift>Up").
std::string hotkey_accelerator(const HotkeySpec& key_spec);

} // namespace capsulon

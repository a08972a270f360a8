/*
 * Converts a written hot key such as "Ctrl+Shift+K" into a HotkeySpec and back into text.
 * parse_hotkey splits the notation at "+", passes every token but the last to apply_modifier and
 * hands the last to lookup_key, which yields the key twice: in the recorder's spelling and as an X
 * keysym name. hotkey_notation writes out the first and hotkey_accelerator the second, behind
 * modifiers in one fixed order, so spellings that differ in case, alias or modifier order end in
 * the same text. takes_typing judges a parsed key by its modifiers and keysym. Nothing is kept
 * between calls.
 */
#include "app/hotkey_notation.h"

#include "app/utf8.h"
#include "links/unicode_space.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

// Both members are views, so they must point at storage that outlives the pair. The tables use
// string literals, and key_from_single_character cuts its views from static ones.
struct NamePair {
    std::string_view key;    // the recorder's spelling
    std::string_view keysym; // the X keysym name
};

// Browser key names that a recorded hot key can end in, with their keysyms.
constexpr std::array named_keys{
    NamePair{"Enter", "Return"},
    NamePair{"Tab", "Tab"},
    NamePair{"Escape", "Escape"},
    NamePair{"Backspace", "BackSpace"},
    NamePair{"Delete", "Delete"},
    NamePair{"Insert", "Insert"},
    NamePair{"Home", "Home"},
    NamePair{"End", "End"},
    NamePair{"PageUp", "Page_Up"},
    NamePair{"PageDown", "Page_Down"},
    NamePair{"ArrowUp", "Up"},
    NamePair{"ArrowDown", "Down"},
    NamePair{"ArrowLeft", "Left"},
    NamePair{"ArrowRight", "Right"},
    NamePair{"Space", "space"},
    NamePair{"CapsLock", "Caps_Lock"},
    NamePair{"NumLock", "Num_Lock"},
    NamePair{"ScrollLock", "Scroll_Lock"},
    NamePair{"Pause", "Pause"},
    NamePair{"PrintScreen", "Print"},
    NamePair{"ContextMenu", "Menu"},
    NamePair{"Help", "Help"},
    NamePair{"Clear", "Clear"},
    NamePair{"AudioVolumeUp", "XF86AudioRaiseVolume"},
    NamePair{"AudioVolumeDown", "XF86AudioLowerVolume"},
    NamePair{"AudioVolumeMute", "XF86AudioMute"},
    NamePair{"MediaPlayPause", "XF86AudioPlay"},
    NamePair{"MediaStop", "XF86AudioStop"},
    NamePair{"MediaTrackNext", "XF86AudioNext"},
    NamePair{"MediaTrackPrevious", "XF86AudioPrev"},
    NamePair{"BrowserBack", "XF86Back"},
    NamePair{"BrowserForward", "XF86Forward"},
    NamePair{"BrowserRefresh", "XF86Refresh"},
    NamePair{"BrowserHome", "XF86HomePage"},
    NamePair{"BrowserSearch", "XF86Search"},
    NamePair{"LaunchMail", "XF86Mail"},
    // Keypad keys by their own names, so a keypad digit never grabs the main-row one.
    NamePair{"KP_0", "KP_0"},
    NamePair{"KP_1", "KP_1"},
    NamePair{"KP_2", "KP_2"},
    NamePair{"KP_3", "KP_3"},
    NamePair{"KP_4", "KP_4"},
    NamePair{"KP_5", "KP_5"},
    NamePair{"KP_6", "KP_6"},
    NamePair{"KP_7", "KP_7"},
    NamePair{"KP_8", "KP_8"},
    NamePair{"KP_9", "KP_9"},
    NamePair{"KP_Decimal", "KP_Decimal"},
    NamePair{"KP_Add", "KP_Add"},
    NamePair{"KP_Subtract", "KP_Subtract"},
    NamePair{"KP_Multiply", "KP_Multiply"},
    NamePair{"KP_Divide", "KP_Divide"},
    NamePair{"KP_Enter", "KP_Enter"},
    NamePair{"KP_Equal", "KP_Equal"},
};

// Keys that neither type nor edit text, so a hot key may be one of them alone.
constexpr std::array keys_usable_alone{
    std::string_view{"Print"},
    std::string_view{"Pause"},
    std::string_view{"Scroll_Lock"},
};

// Printable ASCII characters other than letters and digits.
constexpr std::array punctuation_keys{
    NamePair{" ", "space"},      NamePair{"!", "exclam"},       NamePair{"\"", "quotedbl"},
    NamePair{"#", "numbersign"}, NamePair{"$", "dollar"},       NamePair{"%", "percent"},
    NamePair{"&", "ampersand"},  NamePair{"'", "apostrophe"},   NamePair{"(", "parenleft"},
    NamePair{")", "parenright"}, NamePair{"*", "asterisk"},     NamePair{"+", "plus"},
    NamePair{",", "comma"},      NamePair{"-", "minus"},        NamePair{".", "period"},
    NamePair{"/", "slash"},      NamePair{":", "colon"},        NamePair{";", "semicolon"},
    NamePair{"<", "less"},       NamePair{"=", "equal"},        NamePair{">", "greater"},
    NamePair{"?", "question"},   NamePair{"@", "at"},           NamePair{"[", "bracketleft"},
    NamePair{"\\", "backslash"}, NamePair{"]", "bracketright"}, NamePair{"^", "asciicircum"},
    NamePair{"_", "underscore"}, NamePair{"`", "grave"},        NamePair{"{", "braceleft"},
    NamePair{"|", "bar"},        NamePair{"}", "braceright"},   NamePair{"~", "asciitilde"},
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes of UTF-8 text can be where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's text, not a copy. Text made of blanks alone becomes empty,
// which parse_hotkey reports as an error.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool any_of(std::string_view token, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (equals_ignoring_case(token, name))
            return true;
    }
    return false;
}

// Sets the modifier that `token` names; false when it names none.
bool apply_modifier(std::string_view token, HotkeySpec& key_spec) {
    // On this platform the "command or control" key of other systems is Ctrl.
    if (any_of(token, {"Ctrl", "Control", "CmdOrCtrl", "CommandOrControl", "CmdOrControl"})) {
        key_spec.ctrl = true;
    } else if (any_of(token, {"Alt", "Option"})) {
        key_spec.alt = true;
    } else if (any_of(token, {"Shift"})) {
        key_spec.shift = true;
    } else if (any_of(token, {"Super", "Meta", "Cmd", "Command", "Win"})) {
        key_spec.super = true;
    } else {
        // key_spec is unchanged here, so parse_hotkey can go on to try the same token as a key.
        return false;
    }
    return true;
}

// A letter in either case gives the upper-case key and the lower-case keysym, because Shift is
// recorded as a modifier of its own: "k" has index 10 and gives "K" and "k". Control characters
// match nothing and give nullopt.
std::optional<NamePair> key_from_single_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
        static constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        static constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
        const auto index = static_cast<std::size_t>(std::toupper(byte) - 'A');
        return NamePair{upper.substr(index, 1), lower.substr(index, 1)};
    }
    if (std::isdigit(byte)) {
        static constexpr std::string_view digits = "0123456789";
        const auto index = static_cast<std::size_t>(byte - '0');
        return NamePair{digits.substr(index, 1), digits.substr(index, 1)};
    }
    for (const NamePair& pair : punctuation_keys) {
        if (pair.key.front() == c)
            return pair;
    }
    return std::nullopt;
}

// Accepts F1 to F24 in either case and gives the same name for key and keysym. takes_typing also
// calls it, with a keysym, to recognise function keys.
std::optional<std::pair<std::string, std::string>> function_key(std::string_view token) {
    if (token.size() < 2 || token.size() > 3 || (token[0] != 'F' && token[0] != 'f'))
        return std::nullopt;
    int number = 0;
    for (const char c : token.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // The length check leaves at most two digits, so the number cannot overflow. For "f12" it
        // goes 1, then 1 * 10 + 2 = 12, and the result is "F12".
        number = number * 10 + (c - '0');
    }
    // The test on token[1] refuses a leading zero, so "F05" is not taken as a second spelling of
    // F5.
    if (token[1] == '0' || number < 1 || number > 24)
        return std::nullopt;
    std::string name = "F" + std::to_string(number);
    return std::pair{name, name};
}

// Works only for code points from 0x80 up, since the shortest form it writes is two bytes;
// character_key passes nothing below 0xA1. For É (0xC9) the first byte is 0xC0 | 3 = 0xC3 and the
// second is 0x80 | 0x09 = 0x89.
std::string utf8_of(char32_t code_point) {
    std::string text;
    if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (code_point & 0x3F));
    return text;
}

// Latin-1 letters have one case pair each (but ß, ÿ and the signs × ÷).
bool is_latin1_lower(char32_t c) {
    // The two cases lie 0x20 apart. Without the exception ÷ (0xF7) would be turned into × (0xD7).
    // ß (0xDF) lies outside both ranges and stays as it is.
    return c >= 0xE0 && c <= 0xFE && c != 0xF7;
}
bool is_latin1_upper(char32_t c) {
    return c >= 0xC0 && c <= 0xDE && c != 0xD7;
}

// A key beyond ASCII that types one character ("É", "ß", "²"), named by that
// character in upper case where Latin-1 has one, and by its Unicode keysym
// ("U00E9"), which the X side finds in the layout like any other symbol.
std::optional<std::pair<std::string, std::string>> character_key(std::string_view token) {
    std::size_t pos = 0;
    char32_t c = 0;
    // The token must be exactly one code point, so a letter followed by a separate combining mark
    // is refused. The lower bound leaves ASCII to the later steps of lookup_key and shuts out the
    // C1 controls and the no-break space. The soft hyphen, other white space, variation selectors
    // and private-use characters are refused too.
    if (!decode_utf8(token, pos, c) || pos != token.size() || c < 0xA1 || c == 0xAD ||
        is_unicode_white_space(c) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE000 && c <= 0xF8FF))
        return std::nullopt;
    // Both cases are worked out whichever was typed, so "é" and "É" name the same key: 0xE9 gives
    // upper 0xC9 and lower 0xE9, hence key "É" and keysym "U00E9". Characters outside the Latin-1
    // letter pairs keep their code point in both.
    const char32_t upper = is_latin1_lower(c) ? c - 0x20 : c;
    const char32_t lower = is_latin1_upper(c) ? c + 0x20 : c;
    char keysym[16];
    std::snprintf(keysym, sizeof keysym, "U%04X", static_cast<unsigned int>(lower));
    return std::pair{utf8_of(upper), std::string(keysym)};
}

// The key in the recorder's spelling and its keysym, or nothing for an unknown key.
std::optional<std::pair<std::string, std::string>> lookup_key(std::string_view token) {
    // Comes before the length test because a character beyond ASCII takes several bytes and would
    // not count as a single character there.
    if (const auto unicode = character_key(token))
        return unicode;
    if (token.size() == 1) {
        if (const auto pair = key_from_single_character(token.front()))
            return std::pair{std::string(pair->key), std::string(pair->keysym)};
        // A single byte is decided here: the names tried below are all longer.
        return std::nullopt;
    }
    if (auto f = function_key(token))
        return f;
    for (const NamePair& pair : named_keys) {
        if (equals_ignoring_case(token, pair.key))
            return std::pair{std::string(pair.key), std::string(pair.keysym)};
    }
    // Physical key codes ("KeyO", "Digit5") as other recorders write them.
    if (token.size() == 4 && equals_ignoring_case(token.substr(0, 3), "Key") &&
        std::isalpha(static_cast<unsigned char>(token[3])))
        return lookup_key(token.substr(3));
    // The recursive call gets one character, so it ends in the single-character branch: "Digit5"
    // becomes "5", and "KeyO" above becomes "O" with keysym "o".
    if (token.size() == 6 && equals_ignoring_case(token.substr(0, 5), "Digit") &&
        std::isdigit(static_cast<unsigned char>(token[5])))
        return lookup_key(token.substr(5));
    return std::nullopt;
}

// Leaves key_spec empty, which is what callers test for failure. The message quotes the notation
// as it was given, before trimming.
HotkeyParse failure(std::string_view notation, std::string_view reason) {
    return HotkeyParse{std::nullopt,
                       "快捷键 \"" + std::string(notation) + "\" 无效: " + std::string(reason)};
}

} // namespace

HotkeyParse parse_hotkey(std::string_view notation) {
    const std::string_view text = trim_blanks(notation);
    if (text.empty())
        return failure(notation, "内容为空");

    // Split at "+"; a "+" right after a separator (or alone) is the plus key.
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // The "<=" lets a trailing separator yield one last empty token, so "Ctrl+" is refused as
    // having an empty part instead of passing as a bare "Ctrl".
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        // In "Ctrl++" the first "+" at 4 ends "Ctrl" and start becomes 5. The next "+" is found at
        // 5, where the text also ends, so end moves to 6 and the token is "+" itself.
        if (end == start && end != std::string_view::npos &&
            (end + 1 == text.size() || text[end + 1] == '+')) {
            // The key "+" itself: "+" or "Ctrl++".
            end = end + 1;
        }
        if (end == std::string_view::npos)
            end = text.size();
        tokens.push_back(text.substr(start, end - start));
        // Steps over the separator. After the last token it lands beyond text.size(), which ends
        // the loop.
        start = end + 1;
    }

    HotkeySpec key_spec;
    bool have_key = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Blanks around longer tokens are dropped, so "Ctrl + K" reads like "Ctrl+K".
        const std::string_view token = tokens[i].size() == 1 ? tokens[i] : trim_blanks(tokens[i]);
        if (token.empty())
            return failure(notation, "有一段为空");
        const bool last = i + 1 == tokens.size();
        if (!last) {
            // Order does not matter and a repeated modifier only sets its flag again, so
            // "Ctrl+Ctrl+K" equals "Ctrl+K". A plain key in this position, as in "A+B", is
            // refused.
            if (!apply_modifier(token, key_spec))
                return failure(notation, "未知的修饰键 \"" + std::string(token) + "\"");
            continue;
        }
        // Tried before the key lookup so that a notation of modifiers alone, such as "Ctrl+Shift",
        // gets its own message.
        if (apply_modifier(token, key_spec))
            return failure(notation, "修饰键后缺少按键");
        const auto key = lookup_key(token);
        if (!key)
            return failure(notation, "未知的按键 \"" + std::string(token) + "\"");
        key_spec.key = key->first;
        key_spec.keysym = key->second;
        have_key = true;
    }
    if (!have_key)
        return failure(notation, "缺少按键");
    return HotkeyParse{std::move(key_spec), {}};
}

bool takes_typing(const HotkeySpec& key_spec) {
    // Shift is left out on purpose: Shift with a letter still types that letter.
    if (key_spec.ctrl || key_spec.alt || key_spec.super)
        return false;
    // The keysym is compared, not the recorder's name, so the Print Screen key matches as "Print".
    // A keysym that none of the tests below recognises counts as typing.
    const std::string_view keysym = key_spec.keysym;
    if (keysym.starts_with("XF86") || function_key(keysym))
        return false;
    for (const std::string_view alone : keys_usable_alone) {
        if (keysym == alone)
            return false;
    }
    return true;
}

// The result can be read back by parse_hotkey, even for the plus key: Ctrl with key "+" gives
// "Ctrl++".
std::string hotkey_notation(const HotkeySpec& key_spec) {
    std::string text;
    if (key_spec.ctrl)
        text += "Ctrl+";
    if (key_spec.alt)
        text += "Alt+";
    if (key_spec.shift)
        text += "Shift+";
    if (key_spec.super)
        text += "Super+";
    return text + key_spec.key;
}

// HotkeyRegistry uses this text as the identity of a key, so equal keys must give equal text:
// "alt+control+k" and "Ctrl+Alt+K" both become "<Ctrl><Alt>k".
std::string hotkey_accelerator(const HotkeySpec& key_spec) {
    std::string text;
    if (key_spec.ctrl)
        text += "<Ctrl>";
    if (key_spec.alt)
        text += "<Alt>";
    if (key_spec.shift)
        text += "<Shift>";
    if (key_spec.super)
        text += "<Super>";
    return text + key_spec.keysym;
}

} // namespace capsulon

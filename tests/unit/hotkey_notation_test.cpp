#include "app/hotkey_notation.h"

#include <gtest/gtest.h>

#include <string>

namespace capsulon {
namespace {

struct ValidCase {
    std::string notation;
    std::string canonical;
    std::string accelerator;
};

TEST(HotkeyNotation, ReadsWhatTheRecorderWrites) {
    const ValidCase cases[] = {
        {"Alt+O", "Alt+O", "<Alt>o"},
        {"Ctrl+Alt+K", "Ctrl+Alt+K", "<Ctrl><Alt>k"},
        {"Ctrl+Shift+K", "Ctrl+Shift+K", "<Ctrl><Shift>k"},
        {"Ctrl+Alt+Shift+Super+Z", "Ctrl+Alt+Shift+Super+Z", "<Ctrl><Alt><Shift><Super>z"},
        {"F9", "F9", "F9"},
        {"Alt+F12", "Alt+F12", "<Alt>F12"},
        {"Ctrl+F24", "Ctrl+F24", "<Ctrl>F24"},
        {"Shift+ArrowUp", "Shift+ArrowUp", "<Shift>Up"},
        {"Alt+ArrowDown", "Alt+ArrowDown", "<Alt>Down"},
        {"Alt+ArrowLeft", "Alt+ArrowLeft", "<Alt>Left"},
        {"Alt+ArrowRight", "Alt+ArrowRight", "<Alt>Right"},
        {"Ctrl+Enter", "Ctrl+Enter", "<Ctrl>Return"},
        {"Alt+Tab", "Alt+Tab", "<Alt>Tab"},
        {"Ctrl+Escape", "Ctrl+Escape", "<Ctrl>Escape"},
        {"Alt+Backspace", "Alt+Backspace", "<Alt>BackSpace"},
        {"Alt+PageUp", "Alt+PageUp", "<Alt>Page_Up"},
        {"Alt+PageDown", "Alt+PageDown", "<Alt>Page_Down"},
        {"Super+PrintScreen", "Super+PrintScreen", "<Super>Print"},
        {"Alt+ContextMenu", "Alt+ContextMenu", "<Alt>Menu"},
        {"Alt+MediaPlayPause", "Alt+MediaPlayPause", "<Alt>XF86AudioPlay"},
        {"Ctrl+Alt+5", "Ctrl+Alt+5", "<Ctrl><Alt>5"},
        {"Ctrl+/", "Ctrl+/", "<Ctrl>slash"},
        {"Ctrl+Shift+!", "Ctrl+Shift+!", "<Ctrl><Shift>exclam"},
        {"Alt+,", "Alt+,", "<Alt>comma"},
        {"Ctrl++", "Ctrl++", "<Ctrl>plus"},
        {"+", "+", "plus"},
        {"Alt+Space", "Alt+Space", "<Alt>space"},
        // Other spellings of the same keys.
        {"alt+o", "Alt+O", "<Alt>o"},
        {"Control+Option+k", "Ctrl+Alt+K", "<Ctrl><Alt>k"},
        {"CmdOrCtrl+Shift+P", "Ctrl+Shift+P", "<Ctrl><Shift>p"},
        {"Meta+E", "Super+E", "<Super>e"},
        {"Cmd+E", "Super+E", "<Super>e"},
        {"Alt+KeyO", "Alt+O", "<Alt>o"},
        {"Ctrl+Digit7", "Ctrl+7", "<Ctrl>7"},
        {"f5", "F5", "F5"},
        {" Alt + O ", "Alt+O", "<Alt>o"},
        // Modifiers in another order mean the same key.
        {"Shift+Ctrl+K", "Ctrl+Shift+K", "<Ctrl><Shift>k"},
    };
    for (const ValidCase& c : cases) {
        const HotkeyParse parsed = parse_hotkey(c.notation);
        ASSERT_TRUE(parsed.key_spec) << c.notation << ": " << parsed.error;
        EXPECT_EQ(hotkey_notation(*parsed.key_spec), c.canonical) << c.notation;
        EXPECT_EQ(hotkey_accelerator(*parsed.key_spec), c.accelerator) << c.notation;
    }
}

TEST(HotkeyNotation, CanonicalNotationReadsBackToTheSameKey) {
    for (const char* notation : {"Ctrl+Alt+Shift+Super+Z", "Ctrl++", "Shift+ArrowUp", "F1"}) {
        const HotkeyParse first = parse_hotkey(notation);
        ASSERT_TRUE(first.key_spec) << notation;
        const HotkeyParse again = parse_hotkey(hotkey_notation(*first.key_spec));
        ASSERT_TRUE(again.key_spec) << notation;
        EXPECT_EQ(*again.key_spec, *first.key_spec) << notation;
    }
}

TEST(HotkeyNotation, RefusesTextsThatNameNoSingleKey) {
    const char* cases[] = {
        "",         // nothing
        "   ",      // only blanks
        "Alt+",     // the recorder's Space, trimmed by the save flow
        "Ctrl+Alt", // modifiers without a key
        "Shift",    //
        "Alt+O+P",  // two keys
        "A+B",      //
        "Hyper+O",  // unknown modifier
        "Alt+Foo",  // unknown key
        "Alt+F25",  // past the function keys
        "Alt+F0",   //
        "Alt+F09",  //
        "Alt+Dead", // what the browser reports for a dead key
        "Alt+Unidentified",
        "Alt++O",       // "+" in a modifier's place
        "Alt+\xc3\xb6", // a non-ASCII character
        "Ctrl+++",      //
    };
    for (const char* notation : cases) {
        const HotkeyParse parsed = parse_hotkey(notation);
        EXPECT_FALSE(parsed.key_spec) << '"' << notation << '"';
        EXPECT_NE(parsed.error.find("invalid hot key \"" + std::string(notation) + "\""),
                  std::string::npos)
            << parsed.error;
    }
}

} // namespace
} // namespace capsulon

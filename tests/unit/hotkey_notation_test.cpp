#include "app/hotkey_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
        // Keys beyond ASCII by their character, in upper case where Latin-1 has
        // one; either case names the same key.
        {"Ctrl+\xc3\x89", "Ctrl+\xc3\x89", "<Ctrl>U00E9"}, // É
        {"Ctrl+\xc3\xa9", "Ctrl+\xc3\x89", "<Ctrl>U00E9"}, // é
        {"Alt+\xc3\x99", "Alt+\xc3\x99", "<Alt>U00F9"},    // Ù
        {"Ctrl+\xc2\xb2", "Ctrl+\xc2\xb2", "<Ctrl>U00B2"}, // ²
        {"Ctrl+\xc3\x9f", "Ctrl+\xc3\x9f", "<Ctrl>U00DF"}, // ß has no capital here
        {"Ctrl+\xc3\xb6", "Ctrl+\xc3\x96", "<Ctrl>U00F6"}, // ö
        {"Alt+\xd0\xaf", "Alt+\xd0\xaf", "<Alt>U042F"},    // Я as written
        {"Ctrl+Shift+\xc3\x9c", "Ctrl+Shift+\xc3\x9c", "<Ctrl><Shift>U00FC"}, // Ü
        // Keypad keys by their own names.
        {"Ctrl+KP_1", "Ctrl+KP_1", "<Ctrl>KP_1"},
        {"Alt+kp_enter", "Alt+KP_Enter", "<Alt>KP_Enter"},
        {"Ctrl+KP_Add", "Ctrl+KP_Add", "<Ctrl>KP_Add"},
    };
    for (const ValidCase& c : cases) {
        const HotkeyParse parsed = parse_hotkey(c.notation);
        ASSERT_TRUE(parsed.key_spec) << c.notation << ": " << parsed.error;
        EXPECT_EQ(hotkey_notation(*parsed.key_spec), c.canonical) << c.notation;
        EXPECT_EQ(hotkey_accelerator(*parsed.key_spec), c.accelerator) << c.notation;
    }
}

TEST(HotkeyNotation, CanonicalNotationReadsBackToTheSameKey) {
    for (const char* notation : {"Ctrl+Alt+Shift+Super+Z", "Ctrl++", "Shift+ArrowUp", "F1",
                                 "Ctrl+\xc3\xa0", "Alt+\xc3\x9f", "Ctrl+KP_Divide"}) {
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
        "Alt++O",                // "+" in a modifier's place
        "Ctrl+++",               //
        "Ctrl+SS",               // what "ß" upper-cased by a browser gives
        "Ctrl+\xc2\xa0",         // a no-break space
        "Ctrl+\xe3\x80\x80",     // an ideographic space
        "Ctrl+\xc3",             // a cut UTF-8 sequence
        "Ctrl+\xc3\xa9\xc3\xa9", // two characters
        "Ctrl+KP_",              //
        "Ctrl+KP_10",            //
    };
    for (const char* notation : cases) {
        const HotkeyParse parsed = parse_hotkey(notation);
        EXPECT_FALSE(parsed.key_spec) << '"' << notation << '"';
        EXPECT_EQ(parsed.error.rfind("快捷键 \"" + std::string(notation) + "\" 无效: ", 0), 0u)
            << parsed.error;
    }
}

// Held with nothing but Shift, these keys would swallow typing in every program.
TEST(HotkeyNotation, KeysThatTypeNeedCtrlAltOrSuper) {
    const std::pair<const char*, bool> cases[] = {
        {"A", true},
        {"Shift+A", true},
        {"5", true},
        {"Space", true},
        {"Shift+Space", true},
        {"Enter", true},
        {"Tab", true},
        {"Escape", true},
        {"Backspace", true},
        {"ArrowUp", true},
        {"Shift+ArrowLeft", true},
        {"KP_1", true},
        {"KP_Enter", true},
        {"\xc3\x89", true}, // É
        {"/", true},
        {"CapsLock", true},
        {"F9", false},
        {"Shift+F5", false},
        {"F24", false},
        {"MediaPlayPause", false},
        {"AudioVolumeUp", false},
        {"BrowserHome", false},
        {"LaunchMail", false},
        {"PrintScreen", false},
        {"Pause", false},
        {"ScrollLock", false},
        {"Ctrl+A", false},
        {"Alt+Space", false},
        {"Super+Enter", false},
        {"Ctrl+KP_1", false},
        {"Alt+\xc3\x89", false},
    };
    for (const auto& [notation, takes] : cases) {
        const HotkeyParse parsed = parse_hotkey(notation);
        ASSERT_TRUE(parsed.key_spec) << notation;
        EXPECT_EQ(takes_typing(*parsed.key_spec), takes) << notation;
    }
}

} // namespace
} // namespace capsulon

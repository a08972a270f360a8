/*
 * Tests global hotkeys end to end: synthetic key events pass through a real X server, and the
 * handlers are called while the test runs the GTK main loop. A typical test registers a notation,
 * types the matching keys with type_keys and pumps the loop until a counter changes. To show that
 * a key did not fire, a test types another registered key afterwards and waits for that one,
 * because events arrive in order. Without a usable display the fixture skips the tests.
 */
#include "app/hotkey_notation.h"
#include "integration/gtk_display.h"
#include "platform/linux/hotkeys_x11.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

// A handler that counts presses; releases follow each press and are not counted.
HotkeyHandler count_presses(int& presses) {
    // The counter is held by reference, so the main loop must not deliver events to this handler
    // once the counter is gone. The tests keep to this by pumping only while their counters are in
    // scope.
    return [&presses](HotkeyState state) {
        if (state == HotkeyState::pressed)
            ++presses;
    };
}

// Each test grabs keys of its own: ctest runs the tests side by side on one display.
class X11HotkeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test sees a null
        // display_.
        if (const std::optional<std::string> reason = gtk_display_unavailable()) {
            GTEST_SKIP() << *reason;
        }
        // Borrowed from GDK, which owns the connection, so the fixture does not close it.
        display_ = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    }

    // Presses and releases the keys in order, as a person would type them. The
    // server grab keeps tests running side by side from mixing their keys.
    void type_keys(std::initializer_list<KeySym> keys) const {
        // While this client holds the server, requests of other clients wait, so a chord goes in
        // as a whole. For Control, Shift, K the order is: press Control, press Shift, press K,
        // release K, release Shift, release Control.
        XGrabServer(display_);
        for (const KeySym key : keys)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        // Going backwards keeps the modifiers down until the main key is up.
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, CurrentTime);
        XUngrabServer(display_);
        // Xlib buffers requests; this sends the key events and the release of the server now,
        // instead of at some later call.
        XFlush(display_);
    }

    Display* display_ = nullptr;
};

TEST_F(X11HotkeysTest, AltOFiresOnTheMainLoop) {
    X11Hotkeys hotkeys;
    int presses = 0;
    std::thread::id handler_thread;
    ASSERT_EQ(hotkeys.register_key("Alt+O",
                                   [&](HotkeyState state) {
                                       // Stays at the id of no thread until the handler runs, so
                                       // the comparison below also fails if it was never called.
                                       handler_thread = std::this_thread::get_id();
                                       if (state == HotkeyState::pressed)
                                           ++presses;
                                   }),
              std::nullopt);

    type_keys({XK_Alt_L, XK_o});

    EXPECT_TRUE(pump_main_loop_until([&] { return presses == 1; }));
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
}

// Shift was the modifier that stopped keys from firing: the shifted symbol
// ("K", "!") is not the one that was grabbed.
TEST_F(X11HotkeysTest, ShiftCombinationsFire) {
    struct Case {
        const char* notation;
        // Keys to press, not symbols to produce: type_keys turns each symbol into a key code, so
        // XK_k with Shift held types "K".
        std::initializer_list<KeySym> typed;
    };
    const Case cases[] = {
        {"Ctrl+Shift+K", {XK_Control_L, XK_Shift_L, XK_k}},
        {"Alt+Shift+O", {XK_Alt_L, XK_Shift_L, XK_o}},
        {"Ctrl+Shift+1", {XK_Control_L, XK_Shift_L, XK_1}},
        // The shifted symbol names the same key: Shift and the 1 key.
        {"Ctrl+Shift+!", {XK_Control_L, XK_Shift_L, XK_1}},
        {"Ctrl+Alt+Shift+F3", {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_F3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notation);
        // A new object for each case, so that no case is answered by the registration of an
        // earlier one. This matters for "Ctrl+Shift+1" and "Ctrl+Shift+!", which are typed with
        // the same keys.
        X11Hotkeys hotkeys;
        int presses = 0;
        ASSERT_EQ(hotkeys.register_key(c.notation,
                                       [&](HotkeyState state) {
                                           if (state == HotkeyState::pressed)
                                               ++presses;
                                       }),
                  std::nullopt);
        type_keys(c.typed);
        EXPECT_TRUE(pump_main_loop_until([&] { return presses == 1; }));
    }
}

TEST_F(X11HotkeysTest, ReleaseFollowsThePress) {
    X11Hotkeys hotkeys;
    // A list rather than a counter, so that the order is checked as well as the number of calls.
    std::vector<HotkeyState> states;
    ASSERT_EQ(
        hotkeys.register_key("Ctrl+Shift+F4", [&](HotkeyState state) { states.push_back(state); }),
        std::nullopt);
    type_keys({XK_Control_L, XK_Shift_L, XK_F4});
    // Waits for two calls; stopping at the press would leave the release undelivered.
    EXPECT_TRUE(pump_main_loop_until([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (std::vector<HotkeyState>{HotkeyState::pressed, HotkeyState::released}));
}

// Covers two kinds of bad notation: an unknown key name when registering, and modifiers without a
// key when replacing. The second must be refused without giving up the key that already works.
TEST_F(X11HotkeysTest, AnInvalidNotationIsRefusedAndAFailedReplaceKeepsTheOldKey) {
    X11Hotkeys hotkeys;
    int old_presses = 0;
    int new_presses = 0;
    ASSERT_EQ(hotkeys.register_key("Ctrl+Alt+J", count_presses(old_presses)), std::nullopt);

    const auto invalid = hotkeys.register_key("Ctrl+Alt+Nonsense", [&](HotkeyState) {});
    ASSERT_TRUE(invalid);
    EXPECT_NE(invalid->find("快捷键 \"Ctrl+Alt+Nonsense\" 无效"), std::string::npos) << *invalid;
    // Ends in a separator with no key after it, unlike "Alt++", where the last plus is the key
    // itself.
    const auto refused = hotkeys.replace_key("Ctrl+Alt+J", "Ctrl+Alt+", count_presses(new_presses));
    EXPECT_TRUE(refused);

    type_keys({XK_Control_L, XK_Alt_L, XK_j});
    EXPECT_TRUE(pump_main_loop_until([&] { return old_presses == 1; }));
    // Also shows that the refused call did not attach its handler to the old key.
    EXPECT_EQ(new_presses, 0);
}

TEST_F(X11HotkeysTest, AKeyHeldByAnotherProgramIsRefusedAndTheOldKeyStays) {
    // Another client on the display grabs Ctrl+Alt+Y first.
    Display* other = XOpenDisplay(nullptr);
    // It has to be a connection of its own: X refuses a key grab only when a different client
    // holds the same combination, while a client may repeat its own grab.
    ASSERT_NE(other, nullptr);
    const KeyCode y = XKeysymToKeycode(other, XK_y);
    // Grabs exactly Control and Mod1, which is usually Alt, with no lock modifier in the mask.
    XGrabKey(other, y, ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
             GrabModeAsync);
    // Waits until the server has carried out the grab. Otherwise the request could still be in the
    // buffer when replace_key asks for the same key, and the two would race.
    XSync(other, False);

    X11Hotkeys hotkeys;
    int old_presses = 0;
    int new_presses = 0;
    ASSERT_EQ(hotkeys.register_key("Ctrl+Shift+F8", count_presses(old_presses)), std::nullopt);
    const auto taken =
        hotkeys.replace_key("Ctrl+Shift+F8", "Ctrl+Alt+Y", count_presses(new_presses));
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->find("该按键已被其他程序占用"), std::string::npos) << *taken;

    // Typing the old combination shows that it is still grabbed after the failed replacement.
    type_keys({XK_Control_L, XK_Shift_L, XK_F8});
    EXPECT_TRUE(pump_main_loop_until([&] { return old_presses == 1; }));
    EXPECT_EQ(new_presses, 0);
    // Closing the connection also drops its grab, so it has to stay open until replace_key has
    // been refused.
    XCloseDisplay(other);
}

// The old and the new registration have separate counters, so the test can tell which of them
// answered.
TEST_F(X11HotkeysTest, ReplaceMovesTheHandlerToTheNewKey) {
    X11Hotkeys hotkeys;
    int old_presses = 0;
    int new_presses = 0;
    ASSERT_EQ(hotkeys.register_key("Ctrl+Alt+U", count_presses(old_presses)), std::nullopt);
    ASSERT_EQ(hotkeys.replace_key("Ctrl+Alt+U", "Ctrl+Alt+I", count_presses(new_presses)),
              std::nullopt);

    // Events arrive in order: had the old key stayed grabbed, it would fire first.
    type_keys({XK_Control_L, XK_Alt_L, XK_u});
    type_keys({XK_Control_L, XK_Alt_L, XK_i});
    EXPECT_TRUE(pump_main_loop_until([&] { return new_presses == 1; }));
    EXPECT_EQ(old_presses, 0);
}

// A keypad digit with Num Lock types KP_1 on the level that Num Lock selects;
// the grab is the keypad key, in every lock state, and never the main-row 1.
TEST_F(X11HotkeysTest, KeypadKeysFireAsThemselves) {
    // Three chords are typed: main-row 1, keypad 1 and the marker. The keypad counter must end at
    // 1; it would be 2 if the main-row key matched as well, and 0 if the keypad key did not.
    X11Hotkeys hotkeys;
    int keypad = 0;
    int marker = 0;
    ASSERT_EQ(hotkeys.register_key("Ctrl+KP_1", count_presses(keypad)), std::nullopt);
    ASSERT_EQ(hotkeys.register_key("Ctrl+Shift+F10", count_presses(marker)), std::nullopt);

    type_keys({XK_Control_L, XK_1});
    // XK_KP_1 leads to the key code of the keypad key, which differs from that of the main-row 1.
    type_keys({XK_Control_L, XK_KP_1});
    type_keys({XK_Control_L, XK_Shift_L, XK_F10});
    // Events arrive in order: once the marker is in, so is all before it.
    EXPECT_TRUE(pump_main_loop_until([&] { return marker == 1; }));
    EXPECT_EQ(keypad, 1);
}

// The same combination is typed once while paused and once after resuming, so a count of 1 proves
// both halves: a pause without effect would give 2, a failed resume 0.
TEST_F(X11HotkeysTest, APausedKeyIsLeftToOthersUntilResumed) {
    X11Hotkeys hotkeys;
    int presses = 0;
    int marker = 0;
    ASSERT_EQ(hotkeys.register_key("Ctrl+Shift+F11", count_presses(presses)), std::nullopt);
    ASSERT_EQ(hotkeys.register_key("Ctrl+Shift+F12", count_presses(marker)), std::nullopt);

    hotkeys.set_paused(true);
    type_keys({XK_Control_L, XK_Shift_L, XK_F11});
    hotkeys.set_paused(false);
    type_keys({XK_Control_L, XK_Shift_L, XK_F11});
    // Typed after the resume, because set_paused names no key and so may silence the marker too.
    type_keys({XK_Control_L, XK_Shift_L, XK_F12});
    EXPECT_TRUE(pump_main_loop_until([&] { return marker == 1; }));
    EXPECT_EQ(presses, 1);
}

TEST_F(X11HotkeysTest, CallsFromAnotherThreadRunOnTheMainLoop) {
    X11Hotkeys hotkeys;
    int presses = 0;
    // Starts with a text so that the empty value expected below can only come from register_key.
    std::optional<std::string> error = "not run";
    // Atomic because this thread polls it while the worker runs. The plain error needs no such
    // care, as it is read only after the join.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        error = hotkeys.register_key("Ctrl+Shift+F9", count_presses(presses));
        finished = true;
    });
    // The worker waits for the main loop, which this thread runs.
    const bool done = pump_main_loop_until([&] { return finished.load(); });
    // Comes before the assertions, since a failed ASSERT returns at once and destroying a joinable
    // std::thread ends the process.
    worker.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(error, std::nullopt);

    // A key registered from the worker must still fire on the loop that this thread runs.
    type_keys({XK_Control_L, XK_Shift_L, XK_F9});
    EXPECT_TRUE(pump_main_loop_until([&] { return presses == 1; }));
}

// Nothing is grabbed or typed here: each notation is parsed and the resulting symbol name is
// looked up in Xlib. This shows that the name exists, not that the current keyboard has such a
// key.
TEST_F(X11HotkeysTest, EveryKeyTheRecorderCanWriteIsAnXKeySymbol) {
    // Holds named keys, punctuation, keypad keys and, as UTF-8 bytes at the end, characters
    // outside ASCII. A new key name in the notation needs a row here to be covered.
    const char* notations[] = {"Alt+O",
                               "Ctrl+Alt+Shift+Super+Z",
                               "F1",
                               "F24",
                               "Alt+Enter",
                               "Alt+Tab",
                               "Alt+Escape",
                               "Alt+Backspace",
                               "Alt+Delete",
                               "Alt+Insert",
                               "Alt+Home",
                               "Alt+End",
                               "Alt+PageUp",
                               "Alt+PageDown",
                               "Alt+ArrowUp",
                               "Alt+ArrowDown",
                               "Alt+ArrowLeft",
                               "Alt+ArrowRight",
                               "Alt+Space",
                               "Alt+CapsLock",
                               "Alt+NumLock",
                               "Alt+ScrollLock",
                               "Alt+Pause",
                               "Alt+PrintScreen",
                               "Alt+ContextMenu",
                               "Alt+Help",
                               "Alt+Clear",
                               "Alt+AudioVolumeUp",
                               "Alt+AudioVolumeDown",
                               "Alt+AudioVolumeMute",
                               "Alt+MediaPlayPause",
                               "Alt+MediaStop",
                               "Alt+MediaTrackNext",
                               "Alt+MediaTrackPrevious",
                               "Alt+BrowserBack",
                               "Alt+BrowserForward",
                               "Alt+BrowserRefresh",
                               "Alt+BrowserHome",
                               "Alt+BrowserSearch",
                               "Alt+LaunchMail",
                               "Alt+0",
                               "Alt+9",
                               "Alt+!",
                               "Alt+\"",
                               "Alt+#",
                               "Alt+$",
                               "Alt+%",
                               "Alt+&",
                               "Alt+'",
                               "Alt+(",
                               "Alt+)",
                               "Alt+*",
                               "Alt++",
                               "Alt+,",
                               "Alt+-",
                               "Alt+.",
                               "Alt+/",
                               "Alt+:",
                               "Alt+;",
                               "Alt+<",
                               "Alt+=",
                               "Alt+>",
                               "Alt+?",
                               "Alt+@",
                               "Alt+[",
                               "Alt+\\",
                               "Alt+]",
                               "Alt+^",
                               "Alt+_",
                               "Alt+`",
                               "Alt+{",
                               "Alt+|",
                               "Alt+}",
                               "Alt+~",
                               "Ctrl+KP_0",
                               "Ctrl+KP_9",
                               "Ctrl+KP_Decimal",
                               "Ctrl+KP_Add",
                               "Ctrl+KP_Subtract",
                               "Ctrl+KP_Multiply",
                               "Ctrl+KP_Divide",
                               "Ctrl+KP_Enter",
                               "Ctrl+KP_Equal",
                               "Ctrl+\xc3\x89",
                               "Ctrl+\xc3\x9f",
                               "Ctrl+\xc2\xb2",
                               "Alt+\xd0\xaf"};
    for (const char* notation : notations) {
        const HotkeyParse parsed = parse_hotkey(notation);
        // Must be an ASSERT, because key_spec is dereferenced next and is empty when parsing
        // failed. The check after it is an EXPECT, so one unknown symbol does not hide the others.
        ASSERT_TRUE(parsed.key_spec) << notation << ": " << parsed.error;
        // XStringToKeysym returns NoSymbol for a name it does not know.
        EXPECT_NE(XStringToKeysym(parsed.key_spec->keysym.c_str()), static_cast<KeySym>(NoSymbol))
            << notation << " -> " << parsed.key_spec->keysym;
    }
}

} // namespace
} // namespace capsulon

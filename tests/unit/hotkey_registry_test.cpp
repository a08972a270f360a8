/*
 * Drives the hotkey registry through a fake desktop that can press keys, list what is grabbed and
 * let another program hold a key. Registering and replacing return nothing on success or an error
 * text on refusal; press and release tell whether a registered key was hit. Handlers from Presses
 * log what they saw, so a test can check both which keys are grabbed and which handler answers.
 * The later tests cover changes made from inside a handler and while the keys are paused.
 */
#include "fakes/fake_hotkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsulon {
namespace {

// Records which handler saw which key state.
struct Presses {
    // Entries in call order, such as "open down" followed by "open up".
    std::vector<std::string> seen;
    HotkeyHandler handler(std::string name) {
        // The lambda copies the name but keeps a pointer to this object, so the Presses must stay
        // alive and in place while the handler can be called.
        return [this, name](HotkeyState state) {
            seen.push_back(name + (state == HotkeyState::pressed ? " down" : " up"));
        };
    }
};

TEST(HotkeyRegistry, ARegisteredKeyReachesItsHandlerWithPressAndRelease) {
    FakeHotkeys hotkeys;
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("open")), std::nullopt);

    EXPECT_TRUE(hotkeys.press("alt+o")); // another spelling of the same key
    EXPECT_TRUE(hotkeys.release("Alt+O"));
    // A key nobody registered reports false and adds nothing to the log.
    EXPECT_FALSE(hotkeys.press("Alt+P"));
    EXPECT_EQ(presses.seen, (std::vector<std::string>{"open down", "open up"}));
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Alt>o"});
}

TEST(HotkeyRegistry, RefusesUnreadableTakenAndDuplicateKeys) {
    FakeHotkeys hotkeys;
    Presses presses;
    // Set up before registering, so that grabbing Ctrl+K fails although its notation is readable.
    hotkeys.hold_by_other_program("Ctrl+K");

    const auto unreadable = hotkeys.register_key("Alt+Nope", presses.handler("a"));
    ASSERT_TRUE(unreadable);
    EXPECT_NE(unreadable->find("快捷键 \"Alt+Nope\" 无效"), std::string::npos);

    const auto taken = hotkeys.register_key("Ctrl+K", presses.handler("b"));
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->find("无法注册快捷键 \"Ctrl+K\""), std::string::npos);

    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("first")), std::nullopt);
    // Duplicates are found by the key and not by its spelling: "ALT+o" names the key already
    // registered as "Alt+O".
    const auto twice = hotkeys.register_key("ALT+o", presses.handler("second"));
    ASSERT_TRUE(twice);
    EXPECT_NE(twice->find("已经注册"), std::string::npos);

    // The refused duplicate must not have displaced the first handler, nor added a second grab.
    hotkeys.press("Alt+O");
    EXPECT_EQ(presses.seen, std::vector<std::string>{"first down"});
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Alt>o"});
}

TEST(HotkeyRegistry, UnregisterReleasesOneOrAllKeys) {
    FakeHotkeys hotkeys;
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("o")), std::nullopt);
    ASSERT_EQ(hotkeys.register_key("F9", presses.handler("f9")), std::nullopt);
    ASSERT_EQ(hotkeys.register_key("Ctrl+Shift+K", presses.handler("k")), std::nullopt);

    hotkeys.unregister_key("alt+o");
    hotkeys.unregister_key("Alt+P");     // not registered: no effect
    hotkeys.unregister_key("not a key"); // unreadable: no effect
    EXPECT_FALSE(hotkeys.is_registered("Alt+O"));
    EXPECT_TRUE(hotkeys.is_registered("F9"));

    hotkeys.unregister_all();
    EXPECT_TRUE(hotkeys.grabbed_accelerators().empty());
    EXPECT_FALSE(hotkeys.press("F9"));
    // Neither unregistering nor the failed press may call a handler.
    EXPECT_TRUE(presses.seen.empty());
    // A released key can be taken again.
    EXPECT_EQ(hotkeys.register_key("Alt+O", presses.handler("again")), std::nullopt);
}

TEST(HotkeyRegistry, ReplaceMovesToTheNewKey) {
    FakeHotkeys hotkeys;
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("old")), std::nullopt);

    ASSERT_EQ(hotkeys.replace_key("Alt+O", "Ctrl+Alt+L", presses.handler("new")), std::nullopt);

    // Both halves of the move are checked: the old key is free and the new one answers, with a
    // single grab left.
    EXPECT_FALSE(hotkeys.press("Alt+O"));
    EXPECT_TRUE(hotkeys.press("Ctrl+Alt+L"));
    EXPECT_EQ(presses.seen, std::vector<std::string>{"new down"});
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Ctrl><Alt>l"});
}

TEST(HotkeyRegistry, ARefusedReplacementKeepsTheOldKeyWorking) {
    struct Case {
        const char* new_key;
        const char* expected_error;
    };
    // One case for each way a new key can be refused: unreadable, empty, held elsewhere, or one
    // that types.
    const Case cases[] = {
        {"Alt+Nope", "快捷键 \"Alt+Nope\" 无效"},
        {"", "快捷键 \"\" 无效"},
        {"Ctrl+K", "无法注册快捷键 \"Ctrl+K\""}, // held by another program
        {"K", "需要配合 Ctrl、Alt 或 Super"},    // swallows typing
    };
    for (const Case& c : cases) {
        // A fresh registry for each case, so that one refusal can't influence the next.
        FakeHotkeys hotkeys;
        hotkeys.hold_by_other_program("Ctrl+K");
        Presses presses;
        ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("old")), std::nullopt);

        const auto error = hotkeys.replace_key("Alt+O", c.new_key, presses.handler("new"));

        ASSERT_TRUE(error) << c.new_key;
        EXPECT_NE(error->find(c.expected_error), std::string::npos) << *error;
        // The old grab and its handler must survive the refusal; otherwise a bad new setting would
        // leave the user with no working hotkey.
        EXPECT_TRUE(hotkeys.press("Alt+O")) << c.new_key;
        EXPECT_EQ(presses.seen, std::vector<std::string>{"old down"}) << c.new_key;
    }
}

TEST(HotkeyRegistry, ReplacingAKeyWithItselfKeepsTheGrabAndTakesTheNewHandler) {
    FakeHotkeys hotkeys;
    hotkeys.hold_by_other_program("Ctrl+K"); // unrelated
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("old")), std::nullopt);

    // The same key in another spelling. Registering it a second time would be refused as a
    // duplicate, so the replacement has to recognise it and just swap the handler.
    ASSERT_EQ(hotkeys.replace_key("Alt+O", "alt+O", presses.handler("new")), std::nullopt);

    EXPECT_TRUE(hotkeys.press("Alt+O"));
    EXPECT_EQ(presses.seen, std::vector<std::string>{"new down"});
}

TEST(HotkeyRegistry, ReplacingAnUnregisteredOrUnreadableOldKeyJustRegistersTheNewOne) {
    // The first old key is readable but was not registered, the second can't be parsed. Neither is
    // an error, so the result depends on the new key alone.
    for (const char* old_key : {"Alt+O", "garbage+"}) {
        FakeHotkeys hotkeys;
        Presses presses;
        ASSERT_EQ(hotkeys.replace_key(old_key, "F9", presses.handler("new")), std::nullopt);
        EXPECT_TRUE(hotkeys.press("F9"));
        EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"F9"});
    }
}

TEST(HotkeyRegistry, AHandlerMayReplaceItsOwnKey) {
    FakeHotkeys hotkeys;
    int presses = 0;
    // The handler replaces its own registration while it is still running, so the registry has to
    // cope with its entries changing during the call.
    HotkeyHandler moving = [&](HotkeyState) {
        ++presses;
        hotkeys.replace_key("Alt+O", "Alt+P", [&](HotkeyState) { presses += 100; });
    };
    ASSERT_EQ(hotkeys.register_key("Alt+O", moving), std::nullopt);

    EXPECT_TRUE(hotkeys.press("Alt+O"));
    EXPECT_FALSE(hotkeys.press("Alt+O"));
    EXPECT_TRUE(hotkeys.press("Alt+P"));
    // The first press adds 1 and moves the key, the second finds nothing, and the press of Alt+P
    // adds 100. A second run of the old handler would have made the sum differ.
    EXPECT_EQ(presses, 101);
}

// Every key that types, grabbed for the whole desktop, would swallow the
// user's typing in other programs; a file may still hold one from before.
TEST(HotkeyRegistry, KeysThatTypeAreRefusedWithTheReason) {
    // Covers a letter, a shifted digit, a blank, Enter, a keypad digit and a letter beyond ASCII;
    // Shift alone does not make a key acceptable.
    for (const char* notation : {"A", "Shift+1", "Space", "Enter", "KP_5", "\xc3\x89"}) {
        FakeHotkeys hotkeys;
        Presses presses;
        const auto refused = hotkeys.register_key(notation, presses.handler("a"));
        ASSERT_TRUE(refused) << notation;
        // The whole message is compared, including the notation as it was passed in, because it
        // has to explain to the user why the key was refused.
        EXPECT_EQ(*refused, "快捷键 \"" + std::string(notation) +
                                "\" 无效: 需要配合 Ctrl、Alt 或 Super 使用（功能键和媒体键除外），"
                                "否则会拦截在其他程序中的输入");
        EXPECT_TRUE(hotkeys.grabbed_accelerators().empty()) << notation;
    }
    FakeHotkeys hotkeys;
    Presses presses;
    // These keys type no text, so they are accepted without a modifier, all in the same registry.
    for (const char* alone : {"F9", "MediaPlayPause", "PrintScreen"})
        EXPECT_EQ(hotkeys.register_key(alone, presses.handler(alone)), std::nullopt) << alone;
}

TEST(HotkeyRegistry, PausedKeysAreReleasedUntilResumed) {
    FakeHotkeys hotkeys;
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("open")), std::nullopt);

    hotkeys.set_paused(true);
    // Pausing gives up the grabs but not the registrations, which come back on resume.
    EXPECT_TRUE(hotkeys.grabbed_accelerators().empty());
    EXPECT_FALSE(hotkeys.press("Alt+O"));
    // A change meanwhile is checked at once and held back until the resume.
    ASSERT_EQ(hotkeys.replace_key("Alt+O", "Ctrl+Alt+L", presses.handler("moved")), std::nullopt);
    hotkeys.hold_by_other_program("Ctrl+K");
    // Refused right away, although nothing stays grabbed during the pause: the caller learns of
    // the conflict now and not at the resume.
    EXPECT_TRUE(hotkeys.register_key("Ctrl+K", presses.handler("taken")));
    EXPECT_TRUE(hotkeys.grabbed_accelerators().empty());
    // Pauses are not counted, so the single resume below is enough to end both.
    hotkeys.set_paused(true); // twice is once

    hotkeys.set_paused(false);
    // Only the replacement is grabbed. The key registered before the pause does not return, and
    // neither does the refused Ctrl+K.
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Ctrl><Alt>l"});
    EXPECT_TRUE(hotkeys.press("Ctrl+Alt+L"));
    EXPECT_FALSE(hotkeys.press("Alt+O"));
    EXPECT_EQ(presses.seen, std::vector<std::string>{"moved down"});
}

TEST(HotkeyRegistry, AKeyTakenByAnotherProgramDuringThePauseIsLostNotKeptAsHeld) {
    FakeHotkeys hotkeys;
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Ctrl+Alt+K", presses.handler("k")), std::nullopt);
    ASSERT_EQ(hotkeys.register_key("F9", presses.handler("f9")), std::nullopt);
    hotkeys.set_paused(true);
    // The other program takes the key while the pause has it released, so grabbing it again on
    // resume fails.
    hotkeys.hold_by_other_program("Ctrl+Alt+K");
    hotkeys.set_paused(false);

    // One failed grab does not stop the rest: F9 comes back, and Ctrl+Alt+K is dropped.
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"F9"});
    // Registering it again is no duplicate: the registry forgot it.
    const auto again = hotkeys.register_key("Ctrl+Alt+K", presses.handler("again"));
    ASSERT_TRUE(again);
    // The reason given is that another program holds the key. A leftover registration would have
    // produced the duplicate error instead.
    EXPECT_NE(again->find("该按键已被其他程序占用"), std::string::npos) << *again;
}

} // namespace
} // namespace capsulon

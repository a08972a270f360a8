#include "fakes/fake_hotkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsulon {
namespace {

// Records which handler saw which key state.
struct Presses {
    std::vector<std::string> seen;
    HotkeyHandler handler(std::string name) {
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
    EXPECT_FALSE(hotkeys.press("Alt+P"));
    EXPECT_EQ(presses.seen, (std::vector<std::string>{"open down", "open up"}));
    EXPECT_EQ(hotkeys.grabbed_accelerators(), std::vector<std::string>{"<Alt>o"});
}

TEST(HotkeyRegistry, RefusesUnreadableTakenAndDuplicateKeys) {
    FakeHotkeys hotkeys;
    Presses presses;
    hotkeys.hold_by_other_program("Ctrl+K");

    const auto unreadable = hotkeys.register_key("Alt+Nope", presses.handler("a"));
    ASSERT_TRUE(unreadable);
    EXPECT_NE(unreadable->find("invalid hot key \"Alt+Nope\""), std::string::npos);

    const auto taken = hotkeys.register_key("Ctrl+K", presses.handler("b"));
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->find("could not register hot key \"Ctrl+K\""), std::string::npos);

    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("first")), std::nullopt);
    const auto twice = hotkeys.register_key("ALT+o", presses.handler("second"));
    ASSERT_TRUE(twice);
    EXPECT_NE(twice->find("already registered"), std::string::npos);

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
    EXPECT_TRUE(presses.seen.empty());
    // A released key can be taken again.
    EXPECT_EQ(hotkeys.register_key("Alt+O", presses.handler("again")), std::nullopt);
}

TEST(HotkeyRegistry, ReplaceMovesToTheNewKey) {
    FakeHotkeys hotkeys;
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("old")), std::nullopt);

    ASSERT_EQ(hotkeys.replace_key("Alt+O", "Ctrl+Alt+L", presses.handler("new")), std::nullopt);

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
    const Case cases[] = {
        {"Alt+Nope", "invalid hot key \"Alt+Nope\""},
        {"", "invalid hot key \"\""},
        {"Ctrl+K", "could not register hot key \"Ctrl+K\""}, // held by another program
    };
    for (const Case& c : cases) {
        FakeHotkeys hotkeys;
        hotkeys.hold_by_other_program("Ctrl+K");
        Presses presses;
        ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("old")), std::nullopt);

        const auto error = hotkeys.replace_key("Alt+O", c.new_key, presses.handler("new"));

        ASSERT_TRUE(error) << c.new_key;
        EXPECT_NE(error->find(c.expected_error), std::string::npos) << *error;
        EXPECT_TRUE(hotkeys.press("Alt+O")) << c.new_key;
        EXPECT_EQ(presses.seen, std::vector<std::string>{"old down"}) << c.new_key;
    }
}

TEST(HotkeyRegistry, ReplacingAKeyWithItselfKeepsTheGrabAndTakesTheNewHandler) {
    FakeHotkeys hotkeys;
    hotkeys.hold_by_other_program("Ctrl+K"); // unrelated
    Presses presses;
    ASSERT_EQ(hotkeys.register_key("Alt+O", presses.handler("old")), std::nullopt);

    ASSERT_EQ(hotkeys.replace_key("Alt+O", "alt+O", presses.handler("new")), std::nullopt);

    EXPECT_TRUE(hotkeys.press("Alt+O"));
    EXPECT_EQ(presses.seen, std::vector<std::string>{"new down"});
}

TEST(HotkeyRegistry, ReplacingAnUnregisteredOrUnreadableOldKeyJustRegistersTheNewOne) {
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
    HotkeyHandler moving = [&](HotkeyState) {
        ++presses;
        hotkeys.replace_key("Alt+O", "Alt+P", [&](HotkeyState) { presses += 100; });
    };
    ASSERT_EQ(hotkeys.register_key("Alt+O", moving), std::nullopt);

    EXPECT_TRUE(hotkeys.press("Alt+O"));
    EXPECT_FALSE(hotkeys.press("Alt+O"));
    EXPECT_TRUE(hotkeys.press("Alt+P"));
    EXPECT_EQ(presses, 101);
}

} // namespace
} // namespace capsulon

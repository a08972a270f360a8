/*
 * Checks that create_app_tray hands the tray service a complete description and that menu choices
 * end up as calls on the application. A capturing tray keeps the description, so a test can call
 * its menu handler directly with an id, and a recording application lists what was asked of it. No
 * real tray or window is needed.
 */
#include "app/tray_icon.h"
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace capsulon {
namespace {

struct NoEvents final : EventSink {
    void deliver(const std::string&, const std::string&) override {}
};

// Records what the menu asked of the application.
struct RecordingApp final : AppHandle {
    std::vector<std::string> calls;
    NoEvents sink;
    std::shared_ptr<WindowHandle> window(const std::string&) override { return nullptr; }
    void open_settings() override { calls.push_back("open_settings"); }
    EventSink& events() override { return sink; }
    void exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
    // Runs the task at once, so whatever it asks for is already recorded when the test looks at
    // calls.
    void run_on_ui(std::function<void()> task) override { task(); }
};

struct CapturingTray final : TrayService {
    std::optional<TraySpec> tray_spec;
    // When set, create returns it as the error and keeps no description; an empty result from
    // create means success.
    std::optional<std::string> refusal;
    std::optional<std::string> create(TraySpec given) override {
        if (refusal)
            return refusal;
        tray_spec = std::move(given);
        return std::nullopt;
    }
};

TEST(TrayMenu, OffersTheIconTooltipAndTwoItemsInOrder) {
    RecordingApp app;
    CapturingTray tray;
    ASSERT_EQ(create_app_tray(tray, app), std::nullopt);
    ASSERT_TRUE(tray.tray_spec);
    EXPECT_EQ(tray.tray_spec->tooltip, "Capsulon");
    EXPECT_EQ(tray.tray_spec->icon_width, 32);
    EXPECT_EQ(tray.tray_spec->icon_height, 32);
    EXPECT_EQ(tray.tray_spec->icon_rgba, draw_tray_icon());
    ASSERT_EQ(tray.tray_spec->items.size(), 2u);
    EXPECT_EQ(tray.tray_spec->items[0].id, "settings");
    EXPECT_EQ(tray.tray_spec->items[0].label, "设置");
    EXPECT_EQ(tray.tray_spec->items[1].id, "quit");
    EXPECT_EQ(tray.tray_spec->items[1].label, "退出");
    // Building the menu must not trigger any of its actions.
    EXPECT_TRUE(app.calls.empty());
}

TEST(TrayMenu, ChoicesReachTheApplication) {
    struct Case {
        std::string id;
        std::vector<std::string> calls;
    };
    // Ids are matched exactly: "Settings" with a capital, an unknown id and an empty one all do
    // nothing.
    const Case cases[] = {
        {"settings", {"open_settings"}},
        {"quit", {"exit 0"}},
        {"other", {}},
        {"", {}},
        {"Settings", {}},
    };
    for (const Case& c : cases) {
        // A new application for each case keeps the calls of one id from showing up under the
        // next.
        RecordingApp app;
        CapturingTray tray;
        ASSERT_EQ(create_app_tray(tray, app), std::nullopt);
        tray.tray_spec->on_menu_event(c.id);
        EXPECT_EQ(app.calls, c.calls) << c.id;
    }
}

TEST(TrayMenu, TheBackendsRefusalIsReturned) {
    RecordingApp app;
    CapturingTray tray;
    tray.refusal = "no tray";
    EXPECT_EQ(create_app_tray(tray, app), std::optional<std::string>("no tray"));
}

} // namespace
} // namespace capsulon

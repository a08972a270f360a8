/*
 * Pins down the fixed values of the application: its identity, the one window declared at startup,
 * the separately built settings window, and the drawn icon. A deliberate change to any of them has
 * to be made here too.
 */
#include "app/app_config.h"

#include <gtest/gtest.h>

namespace capsulon {
namespace {

TEST(AppConfig, DeclaresOnlyTheCapsuleWindow) {
    // An empty asset table is enough, since identity and windows do not depend on it.
    const AppContext context = build_app_context(AssetTable{});
    EXPECT_EQ(context.identity.product_name, "Capsulon");
    EXPECT_EQ(context.identity.version, "0.2.0");
    EXPECT_EQ(context.identity.identifier, "com.orvento.capsulon");
    EXPECT_EQ(context.identity.package_name, "capsulon");
    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig& capsule = context.windows[0];
    EXPECT_EQ(capsule.label, "main");
    EXPECT_EQ(capsule.title, "Capsulon");
    EXPECT_EQ(capsule.page, "index.html");
    // Here the position is a set value of zero, unlike the settings window, whose position has no
    // value.
    EXPECT_EQ(capsule.x, 0);
    EXPECT_EQ(capsule.y, 0);
    EXPECT_EQ(capsule.width, 340);
    EXPECT_EQ(capsule.height, 84);
    EXPECT_FALSE(capsule.resizable);
    EXPECT_TRUE(capsule.transparent);
    EXPECT_FALSE(capsule.decorations);
    EXPECT_FALSE(capsule.shadow);
    EXPECT_TRUE(capsule.always_on_top);
    EXPECT_TRUE(capsule.skip_taskbar);
    EXPECT_TRUE(capsule.visible);
    EXPECT_TRUE(capsule.focus);
}

TEST(AppConfig, SettingsWindowIsBuiltOnDemandWithItsMinimumSize) {
    const WindowConfig settings = settings_window_config();
    EXPECT_EQ(settings.label, "settings");
    EXPECT_EQ(settings.page, "settings.html");
    EXPECT_EQ(settings.title, "Capsulon - 设置");
    EXPECT_EQ(settings.width, 1000);
    EXPECT_EQ(settings.height, 600);
    EXPECT_EQ(settings.min_width, 800);
    EXPECT_EQ(settings.min_height, 500);
    EXPECT_TRUE(settings.resizable);
    EXPECT_TRUE(settings.decorations);
    EXPECT_FALSE(settings.skip_taskbar);
    // An ordinary window: the desktop chooses where it appears.
    EXPECT_FALSE(settings.x.has_value());
    EXPECT_FALSE(settings.y.has_value());
}

TEST(AppConfig, WindowIconIsAWhiteDiscOnTransparency) {
    const WindowIcon icon = draw_window_icon();
    const auto alpha = [&](int x, int y) {
        // The icon is 16 pixels wide with four bytes per pixel and alpha last, so pixel (8, 8) has
        // its alpha at (8 * 16 + 8) * 4 + 3 = 547.
        return icon[static_cast<std::size_t>((y * 16 + x) * 4 + 3)];
    };
    EXPECT_EQ(alpha(8, 8), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(15, 15), 0);
    EXPECT_EQ(icon[(8 * 16 + 8) * 4], 255);
}

} // namespace
} // namespace capsulon

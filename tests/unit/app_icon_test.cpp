#include "app/app_config.h"
#include "app/app_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace capsulon {
namespace {

int alpha_at(const std::vector<std::uint8_t>& rgba, int size, int x, int y) {
    return rgba[static_cast<std::size_t>((y * size + x) * 4 + 3)];
}

TEST(AppIcon, TheWindowIconIsTheSixteenPixelDrawing) {
    const std::vector<std::uint8_t> drawn = draw_app_icon(16);
    const WindowIcon icon = draw_window_icon();
    ASSERT_EQ(drawn.size(), icon.size());
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), icon.begin()));
}

TEST(AppIcon, EverySizeIsTheSameDiscScaled) {
    struct Case {
        int size;
        int opaque_x;      // on the middle row, inside the rim
        int transparent_x; // on the middle row, outside the disc
    };
    for (const Case& c : {Case{16, 2, 0}, Case{32, 4, 1}, Case{48, 6, 2}, Case{64, 8, 3},
                          Case{128, 16, 7}, Case{256, 32, 15}}) {
        const std::vector<std::uint8_t> rgba = draw_app_icon(c.size);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(c.size * c.size * 4)) << c.size;
        const int middle = c.size / 2;
        EXPECT_EQ(alpha_at(rgba, c.size, middle, middle), 255) << c.size;
        EXPECT_EQ(alpha_at(rgba, c.size, c.opaque_x, middle), 255) << c.size;
        EXPECT_EQ(alpha_at(rgba, c.size, c.transparent_x, middle), 0) << c.size;
        EXPECT_EQ(alpha_at(rgba, c.size, 0, 0), 0) << c.size;
        // Symmetric left and right, top and bottom.
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                ASSERT_EQ(alpha_at(rgba, c.size, x, y), alpha_at(rgba, c.size, c.size - 1 - x, y))
                    << c.size << " at " << x << "," << y;
                ASSERT_EQ(alpha_at(rgba, c.size, x, y), alpha_at(rgba, c.size, x, c.size - 1 - y))
                    << c.size << " at " << x << "," << y;
            }
        }
    }
}

TEST(AppIcon, TheRimFadesOverOneSixteenthOfTheSize) {
    // 256 px: radius 112 around 127.5, rim 16 px; on the middle row's right half the
    // alpha falls from 255 to 0 between x = 223.5 and 239.5.
    const std::vector<std::uint8_t> rgba = draw_app_icon(256);
    EXPECT_EQ(alpha_at(rgba, 256, 223, 127), 255);
    const int half_way = alpha_at(rgba, 256, 231, 127);
    EXPECT_GT(half_way, 100);
    EXPECT_LT(half_way, 155);
    EXPECT_EQ(alpha_at(rgba, 256, 240, 127), 0);
}

TEST(AppIcon, TheScalableDrawingIsTheSameDisc) {
    const std::string svg = app_icon_svg();
    EXPECT_NE(svg.find("viewBox=\"0 0 16 16\""), std::string::npos);
    EXPECT_NE(svg.find("<circle cx=\"8\" cy=\"8\" r=\"6.5\" fill=\"#ffffff\"/>"),
              std::string::npos);
}

// The autostart entry names the same icon (its writer's test, autostart_entries_test).
TEST(AppIcon, TheIdentifierAndTheIconShareOneName) {
    EXPECT_EQ(AppIdentity{}.identifier, app_icon_name);
}

} // namespace
} // namespace capsulon

#include "app/app_config.h"
#include "app/app_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Relative luminance (0 … 1) of an sRGB colour, and the contrast ratio of two.
double luminance(double red, double green, double blue) {
    const auto linear = [](double channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST(AppIcon, ReadsOnLightAndDarkBackgrounds) {
    // White, a light theme's menu, a dark theme's menu, black. On each, the pixels that
    // stand out from it by 3:1 (the contrast asked of graphics) cover a good part of
    // the drawing and span nearly all of its width, so the capsule's shape shows.
    const int backgrounds[] = {0xff, 0xf6, 0x30, 0x00};
    for (const int size : app_icon_sizes) {
        const std::vector<std::uint8_t> rgba = draw_app_icon(size);
        for (const int background : backgrounds) {
            const double behind = luminance(background, background, background);
            int drawn = 0;
            int standing_out = 0;
            int drawn_left = size;
            int drawn_right = -1;
            int seen_left = size;
            int seen_right = -1;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const auto* pixel = &rgba[static_cast<std::size_t>((y * size + x) * 4)];
                    const double alpha = pixel[3] / 255.0;
                    if (alpha == 0) {
                        continue;
                    }
                    ++drawn;
                    drawn_left = std::min(drawn_left, x);
                    drawn_right = std::max(drawn_right, x);
                    const auto shown = [&](int channel) {
                        return pixel[channel] * alpha + background * (1 - alpha);
                    };
                    if (contrast(luminance(shown(0), shown(1), shown(2)), behind) >= 3.0) {
                        ++standing_out;
                        seen_left = std::min(seen_left, x);
                        seen_right = std::max(seen_right, x);
                    }
                }
            }
            ASSERT_GT(drawn, size * size / 4) << size;
            EXPECT_GE(standing_out * 4, drawn) << size << " on " << background;
            EXPECT_GE((seen_right - seen_left + 1) * 10, (drawn_right - drawn_left + 1) * 8)
                << size << " on " << background;
        }
    }
}

TEST(AppIcon, EverySizeIsTheSameCapsuleScaled) {
    for (const int size : app_icon_sizes) {
        const std::vector<std::uint8_t> rgba = draw_app_icon(size);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size * size * 4)) << size;
        // Grid points well inside one part: the dot's centre, the middle bar's, the body
        // between them; the corners are empty.
        const auto at = [&](double gx, double gy) {
            const int x = static_cast<int>(gx * size / 16);
            const int y = static_cast<int>(gy * size / 16);
            const auto* pixel = &rgba[static_cast<std::size_t>((y * size + x) * 4)];
            return std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]};
        };
        if (size >= 32) {
            EXPECT_EQ(at(5, 8), (std::vector<int>{0x4c, 0xd3, 0xa5, 255})) << size;
            EXPECT_EQ(at(10.4, 8), (std::vector<int>{0xff, 0xff, 0xff, 255})) << size;
            EXPECT_EQ(at(7.4, 5.4), (std::vector<int>{0x15, 0x17, 0x1c, 255})) << size;
        }
        EXPECT_EQ(alpha_at(rgba, size, 0, 0), 0) << size;
        EXPECT_EQ(alpha_at(rgba, size, size - 1, size - 1), 0) << size;
        // Symmetric top and bottom.
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                ASSERT_EQ(alpha_at(rgba, size, x, y), alpha_at(rgba, size, x, size - 1 - y))
                    << size << " at " << x << "," << y;
            }
        }
    }
}

TEST(AppIcon, TheScalableDrawingHasTheSamePartsAndColours) {
    const std::string svg = app_icon_svg();
    EXPECT_NE(svg.find("viewBox=\"0 0 16 16\""), std::string::npos);
    for (const char* part :
         {"<rect x=\"0.5\" y=\"3.5\" width=\"15\" height=\"9\" rx=\"4.5\" fill=\"#d9dee7\"/>",
          "fill=\"#15171c\"", "<circle cx=\"5\" cy=\"8\" r=\"1.7\" fill=\"#4cd3a5\"/>"}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    }
}

// The autostart entry names the same icon (its writer's test, autostart_entries_test).
TEST(AppIcon, TheIdentifierAndTheIconShareOneName) {
    EXPECT_EQ(AppIdentity{}.identifier, app_icon_name);
}

} // namespace
} // namespace capsulon

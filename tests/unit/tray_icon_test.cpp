/*
 * Checks the drawn tray icon pixel by pixel: a white disc around (16, 16) with a soft rim on a
 * fully transparent ground. Chosen pixels fix the alpha at known distances, and a scan of the
 * whole image fixes the counts and the extent.
 */
#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace capsulon {
namespace {

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel pixel_at(const std::vector<std::uint8_t>& image, int x, int y) {
    // Rows follow one another from the top, four bytes to a pixel: (16, 4) starts at (4 * 32 + 16)
    // * 4 = 576.
    const auto offset = static_cast<std::size_t>((y * tray_icon_size + x) * 4);
    return {image[offset], image[offset + 1], image[offset + 2], image[offset + 3]};
}

struct PixelCase {
    int x, y;
    Pixel expected;
};

TEST(TrayIcon, IsA32By32RgbaImage) {
    EXPECT_EQ(draw_tray_icon().size(), 4096u);
}

TEST(TrayIcon, PixelsOnTheDiscItsRimAndOutside) {
    const auto image = draw_tray_icon();
    // Here d is the distance from (16, 16). Alpha falls from 255 at 11 to 0 at 12: for (24, 24),
    // (12 - 11.31) * 255 gives about 175.
    const std::array cases{
        PixelCase{16, 16, {255, 255, 255, 255}}, // the centre
        PixelCase{27, 16, {255, 255, 255, 255}}, // d = 11: still opaque
        PixelCase{24, 24, {255, 255, 255, 175}}, // d = 11.31
        PixelCase{27, 20, {255, 255, 255, 75}},  // d = 11.70
        PixelCase{28, 16, {255, 255, 255, 0}},   // exactly d = 12: white, no alpha
        PixelCase{4, 16, {255, 255, 255, 0}},
        PixelCase{25, 24, {0, 0, 0, 0}}, // d = 12.04: outside
        PixelCase{0, 0, {0, 0, 0, 0}},
        PixelCase{31, 31, {0, 0, 0, 0}},
        PixelCase{16, 3, {0, 0, 0, 0}},
        PixelCase{16, 4, {255, 255, 255, 0}},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(pixel_at(image, c.x, c.y), c.expected) << "pixel (" << c.x << ", " << c.y << ")";
    }
}

TEST(TrayIcon, HasTheOpaqueDiscAndSoftRimCountsAndSpan) {
    const auto image = draw_tray_icon();
    int opaque = 0;
    int rim = 0;
    // Both start outside the image, so the first painted pixel replaces them.
    int min_painted = tray_icon_size, max_painted = -1;
    for (int y = 0; y < tray_icon_size; ++y) {
        for (int x = 0; x < tray_icon_size; ++x) {
            const Pixel p = pixel_at(image, x, y);
            if (p == Pixel{0, 0, 0, 0})
                continue;
            ASSERT_EQ(p.r, 255);
            ASSERT_EQ(p.g, 255);
            ASSERT_EQ(p.b, 255);
            (p.a == 255 ? opaque : rim) += 1;
            min_painted = std::min({min_painted, x, y});
            max_painted = std::max({max_painted, x, y});
        }
    }
    // White pixels with zero alpha, such as (28, 16), count as rim. That is why the span reaches
    // 16 - 12 = 4 and 16 + 12 = 28.
    EXPECT_EQ(opaque, 377);
    EXPECT_EQ(rim, 64);
    EXPECT_EQ(min_painted, 4);
    EXPECT_EQ(max_painted, 28);
}

} // namespace
} // namespace capsulon

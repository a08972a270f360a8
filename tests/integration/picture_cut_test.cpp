/*
 * Checks how opaque_parts turns a cairo picture's alpha into rectangles. One drawn capsule serves
 * two tests: the first compares the rectangles with the alpha of every pixel, the second checks
 * how they are merged and ordered. Small pictures cover the empty, alpha-less and right-edge
 * cases.
 */
#include "platform/linux/picture_cut.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace capsulon::linux_host {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface image(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32) {
    return {cairo_image_surface_create(format, width, height), cairo_surface_destroy};
}

// Two half circles of radius height / 2. cairo_arc adds the bottom edge as a line from the first
// arc to the second, and closing the path adds the top. The new sub-path keeps the first arc from
// being joined to an earlier point. The width must be at least the height, or the ends cross.
void pill(cairo_t* cr, double x, double y, double width, double height) {
    const double r = height / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, M_PI / 2);
    cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The capsule as the page draws it: a faint shadow around it, the bar above it.
Surface capsule_with_bar_and_shadow() {
    Surface picture = image(120, 50);
    cairo_t* cr = cairo_create(picture.get());
    // Alpha 0.35 comes to about 89 of 255, below the 128 that the test takes as half opaque.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    pill(cr, 6, 10, 108, 36);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 10 / 255.0, 10 / 255.0, 10 / 255.0, 1);
    pill(cr, 10, 12, 100, 30);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.18, 0.86, 0.4, 1);
    cairo_rectangle(cr, 45, 2, 30, 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Drawing must be flushed before alpha_at reads the surface's memory directly.
    cairo_surface_flush(picture.get());
    return picture;
}

// ARGB32 keeps a pixel as a native-endian 32-bit word with alpha in the top byte, so the shift by
// 24 works on either byte order. Rows are stride bytes apart, which may be more than width * 4.
std::uint32_t alpha_at(cairo_surface_t* picture, int x, int y) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel,
                cairo_image_surface_get_data(picture) +
                    y * cairo_image_surface_get_stride(picture) + x * 4,
                sizeof pixel);
    return pixel >> 24;
}

bool inside(const std::vector<PhysicalRect>& parts, int x, int y) {
    for (const PhysicalRect& part : parts) {
        if (x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height) {
            return true;
        }
    }
    return false;
}

TEST(PictureCut, HoldsExactlyThePixelsAtLeastHalfOpaque) {
    const Surface picture = capsule_with_bar_and_shadow();
    const std::vector<PhysicalRect> parts = opaque_parts(picture.get());
    ASSERT_FALSE(parts.empty());
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 120; ++x) {
            EXPECT_EQ(inside(parts, x, y), alpha_at(picture.get(), x, y) >= 128)
                << "at " << x << "," << y;
        }
    }
    // The shadow stays out; the pill's ends are round, not cut square.
    EXPECT_FALSE(inside(parts, 8, 27));
    // Row 27 is the pill's middle, where its round end reaches x = 10; near the top, at row 13, x
    // = 11 lies outside the curve.
    EXPECT_TRUE(inside(parts, 11, 27));
    EXPECT_FALSE(inside(parts, 11, 13));
    EXPECT_TRUE(inside(parts, 60, 13));
    EXPECT_TRUE(inside(parts, 60, 3)); // the bar
}

TEST(PictureCut, RowsOfEqualSpansMakeOneBandInTheServersOrder) {
    const Surface picture = capsule_with_bar_and_shadow();
    const std::vector<PhysicalRect> parts = opaque_parts(picture.get());
    // The bar's four rows are one rectangle, as is the pill's straight middle.
    EXPECT_NE(std::find(parts.begin(), parts.end(), PhysicalRect{45, 2, 30, 4}), parts.end());
    EXPECT_LT(parts.size(), 40U);
    // Banded: sorted by top, then left; rectangles of one band share top and height; bands do
    // not overlap.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const PhysicalRect& a = parts[i - 1];
        const PhysicalRect& b = parts[i];
        if (a.y == b.y) {
            EXPECT_EQ(a.height, b.height);
            EXPECT_LE(a.x + a.width, b.x);
        } else {
            EXPECT_GE(b.y, a.y + a.height);
        }
    }
}

TEST(PictureCut, NothingDrawnOrAPictureWithoutAlphaCutsNothingIn) {
    const Surface empty = image(40, 20);
    EXPECT_TRUE(opaque_parts(empty.get()).empty());
    const Surface opaque = image(40, 20, CAIRO_FORMAT_RGB24);
    EXPECT_TRUE(opaque_parts(opaque.get()).empty());
}

TEST(PictureCut, ASpanReachingTheRightEdgeEndsThere) {
    const Surface picture = image(30, 3);
    cairo_t* cr = cairo_create(picture.get());
    // No source is set, so cairo fills with its default opaque black. Columns 20 to 29 are the
    // last ones, so no transparent pixel follows to end the span.
    cairo_rectangle(cr, 20, 0, 10, 3);
    cairo_fill(cr);
    cairo_destroy(cr);
    EXPECT_EQ(opaque_parts(picture.get()), (std::vector<PhysicalRect>{{20, 0, 10, 3}}));
}

} // namespace
} // namespace capsulon::linux_host

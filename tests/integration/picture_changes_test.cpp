/*
 * Checks how changed_parts turns the difference between two cairo pictures into rectangles. Each
 * table row starts from two equal pill pictures, paints onto the second alone, and compares the
 * reported rectangles with the expected ones, order included. The last test gives it two pictures
 * of different sizes.
 */
#include "platform/linux/picture_changes.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace capsulon::linux_host {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A 40 × 20 picture: a dark pill on transparent, as the capsule draws.
Surface capsule_picture() {
    Surface picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20), cairo_surface_destroy);
    cairo_t* cr = cairo_create(picture.get());
    cairo_set_source_rgba(cr, 0.04, 0.04, 0.04, 1);
    cairo_rectangle(cr, 5, 2, 30, 16);
    cairo_fill(cr);
    cairo_destroy(cr);
    return picture;
}

// The SOURCE operator overwrites pixels, alpha included, instead of blending. That lets alpha 0
// write transparent over an already transparent corner, which must count as no change.
void paint(cairo_surface_t* picture, const std::vector<PhysicalRect>& parts, double alpha) {
    cairo_t* cr = cairo_create(picture);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    for (const PhysicalRect& part : parts) {
        cairo_rectangle(cr, part.x, part.y, part.width, part.height);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
}

struct Case {
    std::string name;
    std::vector<PhysicalRect> painted; // onto the second picture
    double alpha;
    std::vector<PhysicalRect> changed;
};

TEST(PictureChanges, EachRunOfChangedRowsIsOneRectangleAcrossItsChanges) {
    // Parts {6, 4, 3, 5} and {30, 6, 2, 2} share rows 6 and 7, so one rectangle spans x 6 up to 32
    // over rows 4 to 8. Rows 1 to 3 and 4 to 5 touch and merge too, though their columns lie
    // apart.
    const std::vector<Case> cases{
        {"nothing painted", {}, 1, {}},
        {"one pixel", {{12, 7, 1, 1}}, 1, {{12, 7, 1, 1}}},
        {"a half transparent part", {{3, 0, 2, 2}}, 0.5, {{3, 0, 2, 2}}},
        {"a pixel painted as it was", {{0, 0, 1, 1}}, 0, {}},
        {"two parts on the same rows", {{6, 4, 3, 5}, {30, 6, 2, 2}}, 1, {{6, 4, 26, 5}}},
        {"two parts apart", {{6, 1, 3, 3}, {20, 12, 4, 2}}, 1, {{6, 1, 3, 3}, {20, 12, 4, 2}}},
        {"parts that touch row to row", {{6, 1, 3, 3}, {20, 4, 4, 2}}, 1, {{6, 1, 18, 5}}},
        {"the whole width and height", {{0, 0, 40, 20}}, 1, {{0, 0, 40, 20}}},
    };
    for (const Case& c : cases) {
        const Surface before = capsule_picture();
        const Surface after = capsule_picture();
        paint(after.get(), c.painted, c.alpha);
        EXPECT_EQ(changed_parts(before.get(), after.get()), c.changed) << c.name;
    }
}

TEST(PictureChanges, APictureOfAnotherSizeChangesWhole) {
    const Surface before = capsule_picture();
    const Surface after(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 44, 20),
                        cairo_surface_destroy);
    // The result takes the second picture's width of 44, not the first's 40.
    EXPECT_EQ(changed_parts(before.get(), after.get()),
              (std::vector<PhysicalRect>{{0, 0, 44, 20}}));
}

} // namespace
} // namespace capsulon::linux_host

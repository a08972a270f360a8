/*
 * Turns the boxes reported by the page into device-pixel areas for the window's cut. The capsule's
 * box is required and the bar's is optional, and both go through the same inward rounding. Boxes
 * that end up without pixels are dropped, so the list can be empty.
 */
#include "window/drawn_shape.h"

#include "app/command_args.h"
#include "platform/window_handle.h"

#include <algorithm>
#include <cmath>

namespace capsulon {

VisibleArea drawn_area(double x, double y, double width, double height, double radius,
                       double scale) {
    // Near edges round up and far edges down. With x 10.5, width 100 and scale 1.5, left is 15.75
    // raised to 16 and right is 165.75 lowered to 165, a width of 149.
    const auto left = static_cast<std::int32_t>(std::ceil(x * scale));
    const auto top = static_cast<std::int32_t>(std::ceil(y * scale));
    const auto right = static_cast<std::int32_t>(std::floor((x + width) * scale));
    const auto bottom = static_cast<std::int32_t>(std::floor((y + height) * scale));
    // A box thinner than a pixel can put right before left, hence the clamp to 0. The radius
    // rounds up because a larger corner keeps less of the box.
    return {{left, top, std::max(0, right - left), std::max(0, bottom - top)},
            static_cast<std::int32_t>(std::ceil(std::max(0.0, radius) * scale))};
}

DrawnAreas drawn_areas_from_page(const CommandArgs& args) {
    const double scale = args.window()->scale_factor().value_or(1.0);
    DrawnAreas drawn;
    drawn.areas.push_back(drawn_area(args.f64("x"), args.f64("y"), args.f64("width"),
                                     args.f64("height"), args.f64("radius"), scale));
    const auto bar_x = args.optional_f64("bar_x");
    const auto bar_y = args.optional_f64("bar_y");
    const auto bar_width = args.optional_f64("bar_width");
    const auto bar_height = args.optional_f64("bar_height");
    // The bar counts only with all four numbers; a missing radius alone means square corners.
    if (bar_x && bar_y && bar_width && bar_height) {
        drawn.areas.push_back(drawn_area(*bar_x, *bar_y, *bar_width, *bar_height,
                                         args.optional_f64("bar_radius").value_or(0), scale));
    }
    std::erase_if(drawn.areas, [](const VisibleArea& area) {
        return area.rect.width <= 0 || area.rect.height <= 0;
    });
    drawn.view_width = static_cast<std::int32_t>(std::lround(args.f64("view_width") * scale));
    drawn.view_height = static_cast<std::int32_t>(std::lround(args.f64("view_height") * scale));
    drawn.moving = args.boolean("moving");
    return drawn;
}

} // namespace capsulon

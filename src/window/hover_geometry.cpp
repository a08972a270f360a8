/*
 * Holds the capsule's measurements and turns them into areas on the screen. The flags pick a shape
 * in logical pixels, and two functions centre it across the window below the same top padding. One
 * gives whole device pixels relative to the window, for the cut; the other gives unrounded desktop
 * coordinates, for testing the pointer.
 */
#include "window/hover_geometry.h"

#include "window/physical_pixels.h"

#include <algorithm>

namespace capsulon {
namespace {

constexpr double capsule_top_padding = 5;

CapsuleShape agent_panel_shape(const std::string& size_name) {
    if (size_name == "small") {
        return {380, 400, 380};
    }
    if (size_name == "large") {
        return {620, 640, 620};
    }
    // Any other name, an empty one included, gets the middle size.
    return {520, 540, 520};
}

} // namespace

HoverThresholds hover_thresholds(double screen_width, double scale) {
    // For a width of 1920 at scale 1.5 these are 1440, 112 (cut from 112.5), 18 and 135.
    return {truncate_to_i32(screen_width * scale * 0.5), truncate_to_i32(75 * scale),
            truncate_to_i32(12 * scale), truncate_to_i32(90 * scale)};
}

CapsuleShape capsule_shape(const HoverFlags& flags, const std::optional<PhysicalRect>& frame,
                           double scale) {
    // The order of the tests is the precedence: minimized beats an open panel, and a panel beats
    // the plain capsule. A panel needs both its flag and its view, otherwise the capsule sizes
    // below apply.
    if (flags.capsule_minimized) {
        return {70, 12, 70};
    }
    if (flags.music_expanded && flags.current_view == "lyric") {
        if (!frame) {
            return {380, 360, 380};
        }
        // The lyric panel fills its window, so its size comes from the real frame. Using the width
        // for both makes the side margin zero.
        const double width = frame->width / scale;
        return {width, frame->height / scale, width};
    }
    if (flags.agent_expanded && flags.current_view == "agent") {
        return agent_panel_shape(flags.agent_window_size);
    }
    if (!flags.capsule_expanded) {
        if (flags.current_view == "lyric" && flags.media_present && flags.lyric_mode != "off") {
            return {320, 50, 340};
        }
        return {140, 50, 340};
    }
    return {330, 74, 340};
}

VisibleArea visible_area(const CapsuleShape& shape, double scale) {
    constexpr double capsule_corner = 28;
    constexpr double panel_corner = 24;
    constexpr double tallest_capsule = 74;
    const double left = (shape.window_width - shape.width) * 0.5;
    // Capsules have round ends up to a limit: a height of 12 gives 6, 50 gives 25, and 74 is held
    // at 28. Taller shapes take the panel corner.
    const double radius = shape.height <= tallest_capsule
                              ? std::min(shape.height * 0.5, capsule_corner)
                              : panel_corner;
    const auto device = [scale](double logical) { return to_physical(logical, scale); };
    return VisibleArea{
        {device(left), device(capsule_top_padding), device(shape.width), device(shape.height)},
        device(radius)};
}

MouseArea mouse_area(const CapsuleShape& shape, const PhysicalRect& frame, double scale) {
    // A capsule 140 wide in a 340 window at scale 1.5 has a margin of (510 - 210) / 2 = 150, so a
    // frame at x 100 puts its left edge at 250.
    const double left = frame.x + (shape.window_width * scale - shape.width * scale) * 0.5;
    const double top = frame.y + capsule_top_padding * scale;
    return {left, top, left + shape.width * scale, top + shape.height * scale};
}

} // namespace capsulon

#include "window/window_geometry.h"

#include "window/tween.h"

#include <algorithm>

namespace capsulon {

LogicalRect top_centre_bounds(LogicalSize size, double screen_width) {
    return {(screen_width - size.width) / 2, 0, size.width, size.height};
}

LogicalSize agent_panel_size(std::string_view size_name) {
    if (size_name == "small") {
        return {380, 410};
    }
    if (size_name == "large") {
        return {620, 650};
    }
    return {520, 550};
}

std::string normalize_view(std::string_view view) {
    if (view == "time" || view == "lyric" || view == "agent") {
        return std::string(view);
    }
    return "time";
}

namespace {

// Clamps into [low, high], the floor winning when the work area is smaller still.
double clamp_within(double value, double low, double high) {
    return std::clamp(value, low, std::max(low, high));
}

} // namespace

double clamp_synced_height(double height, double work_area_height) {
    return clamp_within(height, min_synced_height, std::min(max_synced_height, work_area_height));
}

LogicalSize bound_page_window_size(LogicalSize requested, LogicalSize work_area) {
    return {clamp_within(requested.width, min_page_window_size.width, work_area.width),
            clamp_within(requested.height, min_page_window_size.height, work_area.height)};
}

double top_within_work_area(double y, double height, double work_area_bottom) {
    return std::clamp(y, 0.0, std::max(0.0, work_area_bottom - height));
}

Animation minimize_animation(bool minimized, const LogicalRect& current, double screen_width,
                             double scale) {
    const LogicalSize size = minimized ? minimized_window_size : normal_window_size;
    // One step: the bar stands on the same screen point in the window before and after, while
    // every step of a gradual change would show it off its centre until the page drew again.
    return Animation{{bounds_tween(current, top_centre_bounds(size, screen_width),
                                   Clock::Duration::zero(), scale)}};
}

Animation panel_open_animation(const LogicalRect& current, LogicalSize panel, double screen_width,
                               double work_area_bottom, double scale) {
    const LogicalRect target{(screen_width - panel.width) / 2,
                             top_within_work_area(current.y, panel.height, work_area_bottom),
                             panel.width, panel.height};
    return Animation{{bounds_tween(current, target, Clock::Duration::zero(), scale)}};
}

Animation panel_close_animation(const LogicalRect& current, double screen_width, double scale) {
    const LogicalRect shrunk{current.x + current.width / 2 - normal_window_size.width / 2,
                             current.y, normal_window_size.width, normal_window_size.height};
    const LogicalRect home = top_centre_bounds(normal_window_size, screen_width);
    // The slide starts where the shrinking was meant to end, not where the window is.
    return Animation{{bounds_tween(current, shrunk, Clock::Duration::zero(), scale),
                      position_tween(shrunk.x, shrunk.y, home.x, home.y, slide_duration)}};
}

Animation drag_settle_animation(const LogicalRect& current, double home_x) {
    return Animation{{position_tween(current.x, current.y, home_x, 0, slide_duration)}};
}

Animation panel_settle_animation(const LogicalRect& current, double y) {
    return Animation{{position_tween(current.x, current.y, current.x, y, slide_duration)}};
}

} // namespace capsulon

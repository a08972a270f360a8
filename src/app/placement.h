#pragma once
// Where the capsule sits: top centre of its monitor, in logical pixels.
#include <optional>

namespace capsulon {

struct MonitorInfo {
    double physical_width = 0;
    double scale_factor = 1.0;
    // The part of the monitor that panels and docks leave free; 0 when unknown.
    double physical_work_width = 0;
    double physical_work_height = 0;
    double physical_work_y = 0; // the work area's top, desktop coordinates
};

struct Placement {
    double window_scale = 1.0; // the window's own factor, for the hover controller
    double screen_width = 1920.0;
    double home_x = 790.0;
    // The largest window the pages may ask for, logical.
    double work_area_width = 1920.0;
    double work_area_height = 1080.0;
    // Where the work area begins, desktop y; panels keep their bottom above its end.
    double work_area_top = 0.0;
};

inline constexpr double capsule_width = 340.0;
inline constexpr double capsule_height = 84.0;

Placement compute_placement(std::optional<double> window_scale, std::optional<MonitorInfo> monitor);

} // namespace capsulon

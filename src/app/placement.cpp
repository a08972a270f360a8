/*
 * Converts a monitor's physical measurements to logical pixels and centres the capsule on its
 * width, keeping the defaults of Placement for whatever is unknown or unusable.
 */
#include "app/placement.h"

#include <cmath>

namespace capsulon {

Placement compute_placement(std::optional<double> window_scale,
                            std::optional<MonitorInfo> monitor) {
    Placement placement;
    if (window_scale && std::isfinite(*window_scale) && *window_scale > 0) {
        placement.window_scale = *window_scale;
    }
    if (monitor && monitor->scale_factor > 0 && monitor->physical_width > 0) {
        // A width of 3840 at a factor of 2 gives 1920 logical pixels.
        placement.screen_width = monitor->physical_width / monitor->scale_factor;
        placement.work_area_width = placement.screen_width;
        // Without both sizes, the work area takes the screen's width and keeps its default height
        // and top.
        if (monitor->physical_work_width > 0 && monitor->physical_work_height > 0) {
            placement.work_area_width = monitor->physical_work_width / monitor->scale_factor;
            placement.work_area_height = monitor->physical_work_height / monitor->scale_factor;
            placement.work_area_top = monitor->physical_work_y / monitor->scale_factor;
        }
    }
    // For a width of 1920 this is (1920 - 340) * 0.5 = 790.
    placement.home_x = (placement.screen_width - capsule_width) * 0.5;
    return placement;
}

} // namespace capsulon

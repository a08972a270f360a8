#pragma once
// Where the desktop cannot show transparency (no compositing manager), the
// capsule window is cut to the capsule itself, so no dark box shows around it.
#include "platform/pixels.h"

#include <cstdint>
#include <vector>

namespace capsulon {

// Device pixels, relative to the window's top-left corner.
struct VisibleArea {
    PhysicalRect rect;
    std::int32_t corner_radius = 0;
    bool operator==(const VisibleArea&) const = default;
};

// The shapes the page draws in a window of `view_width` × `view_height` device pixels.
struct DrawnAreas {
    std::vector<VisibleArea> areas;
    std::int32_t view_width = 0;
    std::int32_t view_height = 0;
    bool moving = false;
    bool operator==(const DrawnAreas&) const = default;
};

struct WindowShape {
    virtual ~WindowShape() = default;
    // Called from the hover controller's thread when the drawn capsule changes.
    virtual void set_visible_area(const VisibleArea& area) = 0;
    // What the page draws, as it tells it at each frame of a change and once at rest; from
    // its first report on, the cut follows these reports rather than the capsule's state.
    // While `moving`, the cut keeps to what this frame and the one before both cover, as the
    // screen may still show either.
    virtual void set_drawn_areas(const DrawnAreas& drawn) = 0;
};

} // namespace capsulon

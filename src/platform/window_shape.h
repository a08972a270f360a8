#pragma once
// Where the desktop cannot show transparency (no compositing manager), the
// capsule window is cut to the capsule itself, so no dark box shows around it.
#include "platform/pixels.h"

#include <cstdint>

namespace capsulon {

// Device pixels, relative to the window's top-left corner.
struct VisibleArea {
    PhysicalRect rect;
    std::int32_t corner_radius = 0;
    bool operator==(const VisibleArea&) const = default;
};

struct WindowShape {
    virtual ~WindowShape() = default;
    // Called from the hover controller's thread when the drawn capsule changes.
    virtual void set_visible_area(const VisibleArea& area) = 0;
};

} // namespace capsulon

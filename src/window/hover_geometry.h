#pragma once
// Where the capsule is drawn inside its window, and the lines at the top of the
// screen that unfold and fold it. Device pixels unless said otherwise.
#include "platform/pixels.h"
#include "platform/window_shape.h"

#include <cstdint>
#include <optional>
#include <string>

namespace capsulon {

// Relative to the monitor's top-left corner; each product truncated toward zero.
struct HoverThresholds {
    std::int32_t strip_centre = 0;     // screen_width × scale × 0.5
    std::int32_t strip_half_width = 0; // 75 × scale
    std::int32_t unfold_line = 0;      // 12 × scale
    std::int32_t fold_line = 0;        // 90 × scale
    bool operator==(const HoverThresholds&) const = default;
};

HoverThresholds hover_thresholds(double screen_width, double scale);

// What decides the capsule's drawn shape and whether hovering may fold it.
struct HoverFlags {
    bool capsule_expanded = false;
    bool agent_expanded = false;
    bool music_expanded = false;
    bool capsule_minimized = false;
    bool media_present = false;
    bool hover_locked = false;
    bool dragging = false;
    bool interacting = false;
    std::string current_view = "time";
    std::string lyric_mode;
    std::string agent_window_size;
};

// The capsule as the page draws it, logical pixels: `width` × `height`, 5 px
// below the window's top, centred in a window taken to be `window_width` wide.
struct CapsuleShape {
    double width = 0;
    double height = 0;
    double window_width = 0;
    bool operator==(const CapsuleShape&) const = default;
};

// `frame`: the window's frame rectangle, used by the music panel's shape only.
CapsuleShape capsule_shape(const HoverFlags& flags, const std::optional<PhysicalRect>& frame,
                           double scale);

// The capsule's rounded rectangle inside its window: rounded ends for the
// capsule and the bar, the panels' 24 px corners for the larger shapes.
VisibleArea visible_area(const CapsuleShape& shape, double scale);

// Edges included.
struct MouseArea {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const MouseArea&) const = default;
    bool contains(PhysicalPoint point) const {
        return left <= point.x && point.x <= right && top <= point.y && point.y <= bottom;
    }
};

MouseArea mouse_area(const CapsuleShape& shape, const PhysicalRect& frame, double scale);

} // namespace capsulon

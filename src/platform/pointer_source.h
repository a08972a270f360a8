#pragma once
// What the hover controller reads from the display each poll.
#include "platform/pixels.h"

#include <optional>

namespace capsulon {

// Both in device pixels, in root-window (whole desktop) coordinates. Called from
// the hover controller's thread only.
struct PointerSource {
    virtual ~PointerSource() = default;
    // Nullopt when the pointer cannot be queried; the poll is then skipped.
    virtual std::optional<PhysicalPoint> pointer_position() = 0;
    // The capsule window's frame rectangle; nullopt when it cannot be read.
    virtual std::optional<PhysicalRect> window_frame() = 0;
};

} // namespace capsulon

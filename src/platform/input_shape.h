#pragma once

namespace capsulon {

// Whether the capsule window takes the mouse or lets it through to the windows
// below (an empty input region). Called from the hover controller's thread, only
// when the pointer crosses the edge of the capsule.
struct InputShape {
    virtual ~InputShape() = default;
    virtual void set_click_through(bool click_through) = 0;
};

} // namespace capsulon

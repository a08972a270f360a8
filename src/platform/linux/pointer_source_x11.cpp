/*
 * Joins the pointer reads with one window's frame; the label is looked up once, in the
 * constructor, so a window created later is not picked up.
 */
#include "platform/linux/pointer_source_x11.h"

namespace capsulon::linux_host {

X11PointerSource::X11PointerSource(Host& host, const std::string& label) {
    if (PageWindow* window = host.find_window(label)) {
        frame_.emplace(window->window);
    }
}

std::optional<PhysicalRect> X11PointerSource::window_frame() {
    return frame_ ? frame_->get() : std::nullopt;
}

} // namespace capsulon::linux_host

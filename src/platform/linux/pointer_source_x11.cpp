#include "platform/linux/pointer_source_x11.h"

#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace capsulon::linux_host {

XcbPointer::XcbPointer(const char* display_name) {
    int screen_number = 0;
    connection_ = xcb_connect(display_name, &screen_number);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        root_ = screens.data->root;
    }
}

XcbPointer::~XcbPointer() {
    xcb_disconnect(connection_); // also frees a connection that failed
}

std::optional<PhysicalPoint> XcbPointer::position() {
    if (root_ == 0 || xcb_connection_has_error(connection_) != 0) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), &error),
        &std::free);
    std::free(error);
    if (!reply) {
        return std::nullopt;
    }
    return PhysicalPoint{reply->root_x, reply->root_y};
}

ConfiguredFrame::ConfiguredFrame(GtkWidget* window) : window_(window) {
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    refresh();
}

ConfiguredFrame::~ConfiguredFrame() {
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
    }
}

std::optional<PhysicalRect> ConfiguredFrame::get() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void ConfiguredFrame::refresh() {
    std::optional<PhysicalRect> frame;
    if (GdkWindow* gdk_window = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr) {
        GdkRectangle extents{};
        gdk_window_get_frame_extents(gdk_window, &extents);
        // GDK counts in logical pixels, whole multiples of device pixels.
        const int scale = gtk_widget_get_scale_factor(window_);
        frame = PhysicalRect{extents.x * scale, extents.y * scale, extents.width * scale,
                             extents.height * scale};
    }
    std::lock_guard lock(mutex_);
    frame_ = frame;
}

int ConfiguredFrame::on_configure(GtkWidget*, void*, void* self) {
    static_cast<ConfiguredFrame*>(self)->refresh();
    return FALSE; // GTK goes on handling the event
}

void ConfiguredFrame::on_destroy(GtkWidget*, void* self) {
    auto* frame = static_cast<ConfiguredFrame*>(self);
    g_signal_handlers_disconnect_by_data(frame->window_, frame);
    frame->window_ = nullptr;
    std::lock_guard lock(frame->mutex_);
    frame->frame_.reset();
}

X11PointerSource::X11PointerSource(Host& host, const std::string& label) {
    if (PageWindow* window = host.find_window(label)) {
        frame_.emplace(window->window);
    }
}

std::optional<PhysicalRect> X11PointerSource::window_frame() {
    return frame_ ? frame_->get() : std::nullopt;
}

} // namespace capsulon::linux_host

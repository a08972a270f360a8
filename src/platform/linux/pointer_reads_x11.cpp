/*
 * Answers two questions for a polling caller: where the pointer is and where a window's frame
 * lies. The pointer half owns an X connection, subscribes to raw motion while it is constructed,
 * and from then on queries the server when motion arrived or its cached answer has aged. The frame
 * half works the other way round: GTK signals on the UI thread push each new rectangle into a
 * mutex-guarded copy, which other threads read without touching GTK. Both express "not available"
 * as nullopt.
 */
#include "platform/linux/pointer_reads_x11.h"

#include <gtk/gtk.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

namespace capsulon::linux_host {
namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// XCB replies and events are allocated with malloc and belong to the receiver, so they are
// released with free. A null reply is fine: the pointer then stays empty.
template <typename T> XcbReply<T> owned(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

} // namespace

XcbPointer::XcbPointer(const char* display_name,
                       std::chrono::steady_clock::duration refresh_interval)
    : refresh_interval_(refresh_interval) {
    int screen_number = 0;
    connection_ = xcb_connect(display_name, &screen_number);
    // Returning here leaves root_ at 0, which position() takes as "cannot be asked". The failed
    // connection is still kept for the destructor.
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    // Screens can be reached through the iterator alone, so it is stepped screen_number times: for
    // display ":0.1" once. If the server lists fewer screens, rem reaches 0 and root_ stays 0.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        root_ = screens.data->root;
        listen_for_motion();
    }
}

// Each early return leaves xinput_opcode_ at 0, which turns hears_motion() off and makes
// position() query the server on each call. Lack of XInput costs round trips, not correctness.
void XcbPointer::listen_for_motion() {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return;
    }
    // Raw events reach root-window listeners whatever window is under the pointer
    // or grabs it, from XInput 2.1 on.
    const auto version = owned(xcb_input_xi_query_version_reply(
        connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    // Version 2.0 is turned down, 2.1 and later pass. The query also has to come before the
    // selection below, as it tells the server which XInput 2 version this client speaks.
    if (!version || (version->major_version == 2 && version->minor_version < 1)) {
        return;
    }
    // The request reads the mask words from the memory right behind the head, so bits must
    // directly follow it. The 1 is the mask length in 32-bit words and has to match the size of
    // bits.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    if (xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head))) {
        std::free(error);
        return;
    }
    // Set last, after the server accepted the selection, so hears_motion() cannot be true while no
    // events are coming.
    xinput_opcode_ = extension->major_opcode;
}

bool XcbPointer::motion_reported() {
    bool moved = false;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const auto event = owned(raw);
        // The top bit of response_type marks events sent by another client; masking it off leaves
        // the event code. Extension events share one generic code, hence the further check of
        // opcode and event type.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            moved = moved || (generic->extension == xinput_opcode_ &&
                              generic->event_type == XCB_INPUT_RAW_MOTION);
        }
    }
    return moved;
}

XcbPointer::~XcbPointer() {
    xcb_disconnect(connection_); // also frees a connection that failed
}

std::optional<PhysicalPoint> XcbPointer::position() {
    if (root_ == 0 || xcb_connection_has_error(connection_) != 0) {
        return std::nullopt;
    }
    const auto now = std::chrono::steady_clock::now();
    // Drained every time, so reports cannot pile up while the answer is fresh.
    const bool moved = hears_motion() && motion_reported();
    // With the default 250 ms, a still pointer read 100 ms ago is answered from known_; at 250 ms
    // or after any motion the server is asked again.
    if (hears_motion() && !moved && known_ && now - known_at_ < refresh_interval_) {
        return known_;
    }
    xcb_generic_error_t* error = nullptr;
    const auto reply =
        owned(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), &error));
    std::free(error);
    // A failed query also clears known_, so the next call asks again instead of repeating an old
    // position.
    known_ = reply ? std::optional(PhysicalPoint{reply->root_x, reply->root_y}) : std::nullopt;
    known_at_ = now;
    return known_;
}

ConfiguredFrame::ConfiguredFrame(GtkWidget* window) : window_(window) {
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // Fills frame_ at once; otherwise get() would stay empty until the window is next configured.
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
        // At scale 2, a logical frame at 100,50 of size 300x200 becomes 200,100 and 600x400.
        frame = PhysicalRect{extents.x * scale, extents.y * scale, extents.width * scale,
                             extents.height * scale};
    }
    // GDK is asked before the lock is taken, so a reader on another thread waits no longer than
    // one assignment.
    std::lock_guard lock(mutex_);
    frame_ = frame;
}

int ConfiguredFrame::on_configure(GtkWidget*, void*, void* self) {
    static_cast<ConfiguredFrame*>(self)->refresh();
    return FALSE; // GTK goes on handling the event
}

// Clearing window_ keeps the destructor and refresh() from using the widget after it is gone;
// clearing frame_ makes get() answer nullopt.
void ConfiguredFrame::on_destroy(GtkWidget*, void* self) {
    auto* frame = static_cast<ConfiguredFrame*>(self);
    g_signal_handlers_disconnect_by_data(frame->window_, frame);
    frame->window_ = nullptr;
    std::lock_guard lock(frame->mutex_);
    frame->frame_.reset();
}

} // namespace capsulon::linux_host

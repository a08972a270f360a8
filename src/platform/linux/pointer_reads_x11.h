#pragma once
// What the hover controller reads 60 times a second, without a trip through the
// GTK main loop: the pointer from the controller's own X connection, and the
// capsule window's frame as its last configure event left it.
#include "platform/pixels.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

using GtkWidget = struct _GtkWidget;
using xcb_connection_t = struct xcb_connection_t;

namespace capsulon::linux_host {

// The pointer on the root window, in device pixels, through an XCB connection of
// its own. XCB returns errors as values, so nothing on the display can end the
// program from here. Use from one thread at a time.
//
// Asking the server 60 times a second costs both sides more than the rest of an
// idle poll, so where the server reports raw pointer motion (XInput 2) the
// position is asked again only after motion was reported, or once the last
// answer is `refresh_interval` old: a warp by another client moves the pointer
// without any device motion.
class XcbPointer {
  public:
    static constexpr std::chrono::milliseconds default_refresh_interval{250};

    // `display_name` as for XOpenDisplay; null: the one named by $DISPLAY.
    explicit XcbPointer(
        const char* display_name = nullptr,
        std::chrono::steady_clock::duration refresh_interval = default_refresh_interval);
    ~XcbPointer();
    XcbPointer(const XcbPointer&) = delete;
    XcbPointer& operator=(const XcbPointer&) = delete;

    // At most one round trip; nullopt when the display cannot be asked.
    std::optional<PhysicalPoint> position();

    // Whether the server reports motion, so a still pointer costs no request.
    bool hears_motion() const { return xinput_opcode_ != 0; }

  private:
    void listen_for_motion();
    // Reads what the server sent without waiting: whether any of it was motion.
    bool motion_reported();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::chrono::steady_clock::duration refresh_interval_;
    std::uint8_t xinput_opcode_ = 0; // 0: no raw motion; ask every time
    std::optional<PhysicalPoint> known_;
    std::chrono::steady_clock::time_point known_at_;
};

// A window's frame rectangle in device pixels, read when the window is
// configured (moved, resized, framed) on the main loop and readable from any
// thread. Nullopt once the window is destroyed.
class ConfiguredFrame {
  public:
    // UI thread; `window` realized. Reads the frame once now.
    explicit ConfiguredFrame(GtkWidget* window);
    ~ConfiguredFrame(); // UI thread
    ConfiguredFrame(const ConfiguredFrame&) = delete;
    ConfiguredFrame& operator=(const ConfiguredFrame&) = delete;

    std::optional<PhysicalRect> get() const;

  private:
    void refresh(); // UI thread
    static int on_configure(GtkWidget*, void* event, void* self);
    static void on_destroy(GtkWidget*, void* self);

    GtkWidget* window_ = nullptr; // null once destroyed
    mutable std::mutex mutex_;
    std::optional<PhysicalRect> frame_;
};

} // namespace capsulon::linux_host

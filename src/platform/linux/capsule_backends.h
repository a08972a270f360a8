#pragma once
// The capsule window's desktop services for the hover controller and the
// window commands, applied on the GTK main loop.
#include "platform/context_menu.h"
#include "platform/input_shape.h"
#include "platform/linux/host.h"
#include "platform/window_shape.h"

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capsulon::linux_host {

// Click-through as an empty input shape; taking the mouse again restores the full shape.
class GtkInputShape final : public InputShape {
  public:
    GtkInputShape(Host& host, std::string label) : host_(host), label_(std::move(label)) {}
    void set_click_through(bool click_through) override;

  private:
    Host& host_;
    std::string label_;
};

// Applies click-through at once; call on the UI thread.
void apply_click_through(PageWindow& window, bool click_through);

// Cuts the window to the capsule while the screen is not composited, and
// lifts the cut again when a compositing manager starts.
class GtkWindowShape final : public WindowShape {
  public:
    GtkWindowShape(Host& host, std::string label);
    ~GtkWindowShape() override;
    GtkWindowShape(const GtkWindowShape&) = delete;
    GtkWindowShape& operator=(const GtkWindowShape&) = delete;
    void set_visible_area(const VisibleArea& area) override;
    void set_drawn_areas(const DrawnAreas& drawn) override;
    // UI thread: applies the last area for the screen's current state.
    void apply();
    // UI thread: the page's report waited too long for its picture.
    void report_waited();

  private:
    Host& host_;
    std::string label_;
    // Touched on the UI thread only.
    std::optional<VisibleArea> area_;
    std::optional<DrawnAreas> drawn_;    // what the picture on screen holds
    std::optional<DrawnAreas> reported_; // told by the page; its picture comes next
    unsigned reported_timeout_ = 0;
    bool watching_pictures_ = false;
    // Pictures still cut as drawn after a change ends: the web view's pictures come a frame or
    // two after the page's report of the shape at rest.
    unsigned settling_pictures_ = 0;
    // The cut last sent to the server, and the window's size then.
    struct AppliedCut {
        std::vector<cairo_rectangle_int_t> rectangles;
        int width = 0;
        int height = 0;
        AppliedCut(const cairo_region_t* region, int window_width, int window_height);
        bool operator==(const AppliedCut& other) const;
    };
    std::optional<AppliedCut> applied_;
    bool cut_lifted_ = false;

    void take_report();
    unsigned long composited_handler_ = 0;
};

// A GtkMenu at the pointer, one at a time. It runs on the main loop itself,
// never on a nested one, so calls that come meanwhile are answered at once.
class GtkPopupMenu final : public ContextMenu {
  public:
    GtkPopupMenu();
    ~GtkPopupMenu() override;
    GtkPopupMenu(const GtkPopupMenu&) = delete;
    GtkPopupMenu& operator=(const GtkPopupMenu&) = delete;
    bool popup_at_pointer(const std::vector<MenuItem>& items, Closed closed) override;
    // UI thread: the open menu has closed; reports its choice.
    void finish();
    struct OpenMenu;

  private:
    std::unique_ptr<OpenMenu> open_; // UI thread only
};

} // namespace capsulon::linux_host

#include "platform/linux/capsule_backends.h"

#include "platform/linux/picture_cut.h"
#include "platform/linux/stale_picture.h"
#include "platform/linux/ui_thread.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace capsulon::linux_host {

void apply_click_through(PageWindow& window, bool click_through) {
    GdkWindow* gdk_window = gtk_widget_get_window(window.window);
    if (gdk_window == nullptr) {
        return;
    }
    if (click_through) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
    }
}

void GtkInputShape::set_click_through(bool click_through) {
    post_to_ui([&host = host_, label = label_, click_through] {
        if (PageWindow* window = host.find_window(label)) {
            apply_click_through(*window, click_through);
        }
    });
}

namespace {

// A rounded rectangle as a union of one-pixel rows.
cairo_region_t* rounded_region(const VisibleArea& area) {
    cairo_region_t* region = cairo_region_create();
    const auto& r = area.rect;
    const double radius =
        std::min({static_cast<double>(area.corner_radius), r.width / 2.0, r.height / 2.0});
    for (std::int32_t row = 0; row < r.height; ++row) {
        const double from_edge = std::min(row + 0.5, r.height - row - 0.5);
        double inset = 0;
        if (from_edge < radius) {
            const double dy = radius - from_edge;
            inset = radius - std::sqrt(radius * radius - dy * dy);
        }
        const auto left = static_cast<int>(std::lround(inset));
        const cairo_rectangle_int_t line{r.x + left, r.y + row, r.width - 2 * left, 1};
        if (line.width > 0) {
            cairo_region_union_rectangle(region, &line);
        }
    }
    return region;
}

cairo_region_t* drawn_region(const DrawnAreas& drawn) {
    cairo_region_t* region = cairo_region_create();
    for (const auto& area : drawn.areas) {
        cairo_region_t* one = rounded_region(area);
        cairo_region_union(region, one);
        cairo_region_destroy(one);
    }
    return region;
}

// Cuts the window on the server itself (device pixels; none lifts the cut). GDK is not told:
// it would stop drawing a window whose cut is empty, and the web view in it, which makes
// its next picture only once the last one is drawn, would stop with it.
void set_bounding_shape(GdkWindow* gdk_window, const cairo_region_t* region, int scale) {
    if (!GDK_IS_X11_WINDOW(gdk_window)) {
        if (region == nullptr) {
            gdk_window_shape_combine_region(gdk_window, nullptr, 0, 0);
            return;
        }
        cairo_region_t* logical = cairo_region_create();
        for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region, i, &r);
            const cairo_rectangle_int_t scaled{r.x / scale, r.y / scale, r.width / scale,
                                               r.height / scale};
            cairo_region_union_rectangle(logical, &scaled);
        }
        gdk_window_shape_combine_region(gdk_window, logical, 0, 0);
        cairo_region_destroy(logical);
        return;
    }
    if (region == nullptr) {
        lift_cut(gdk_window);
        return;
    }
    cut_window_to(gdk_window, parts_of(region));
}

void on_composited_changed(GdkScreen*, gpointer data) {
    static_cast<GtkWindowShape*>(data)->apply();
}

} // namespace

GtkWindowShape::GtkWindowShape(Host& host, std::string label)
    : host_(host), label_(std::move(label)) {
    composited_handler_ = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                           G_CALLBACK(on_composited_changed), this);
}

GtkWindowShape::~GtkWindowShape() {
    g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
    if (reported_timeout_ != 0) {
        g_source_remove(reported_timeout_);
    }
    if (PageWindow* window = host_.find_window(label_); window != nullptr && watching_pictures_) {
        on_picture_drawn(window->view, nullptr);
    }
}

void GtkWindowShape::set_visible_area(const VisibleArea& area) {
    post_to_ui([this, area] {
        area_ = area;
        apply();
    });
}

namespace {

// Pictures cut as drawn after a change ends.
constexpr unsigned kSettlingPictures = 6;

// A report the page sends with no new picture after it (at rest) counts after this long.
constexpr guint kReportWithoutPictureMs = 60;

gboolean on_report_waited(gpointer data) {
    static_cast<GtkWindowShape*>(data)->report_waited();
    return G_SOURCE_REMOVE;
}

} // namespace

void GtkWindowShape::set_drawn_areas(const DrawnAreas& drawn) {
    post_to_ui([this, drawn] {
        // It describes the page's next picture: it counts once that picture is drawn.
        reported_ = drawn;
        if (reported_timeout_ == 0) {
            reported_timeout_ = g_timeout_add(kReportWithoutPictureMs, on_report_waited, this);
        }
        // A change that begins is followed from its first frame.
        if (!watching_pictures_ || reported_->moving) {
            apply();
        }
    });
}

void GtkWindowShape::report_waited() {
    reported_timeout_ = 0;
    take_report();
    apply();
}

void GtkWindowShape::take_report() {
    if (reported_) {
        drawn_ = std::move(reported_);
        reported_.reset();
    }
}

GtkWindowShape::AppliedCut::AppliedCut(const cairo_region_t* region, int window_width,
                                       int window_height)
    : width(window_width), height(window_height) {
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rectangles.push_back(r);
    }
}

bool GtkWindowShape::AppliedCut::operator==(const AppliedCut& other) const {
    const auto same = [](const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    return width == other.width && height == other.height &&
           std::equal(rectangles.begin(), rectangles.end(), other.rectangles.begin(),
                      other.rectangles.end(), same);
}

void GtkWindowShape::apply() {
    PageWindow* window = host_.find_window(label_);
    GdkWindow* gdk_window = window != nullptr ? gtk_widget_get_window(window->window) : nullptr;
    if (gdk_window == nullptr || (!area_ && !drawn_)) {
        return;
    }
    if (!watching_pictures_ && window->view != nullptr) {
        watching_pictures_ = true;
        on_picture_drawn(window->view, [this] {
            if (reported_timeout_ != 0) {
                g_source_remove(reported_timeout_);
                reported_timeout_ = 0;
            }
            take_report();
            if (settling_pictures_ > 0) {
                --settling_pictures_;
            }
            apply();
        });
    }
    const int scale = std::max(1, gtk_widget_get_scale_factor(window->window));
    if (gdk_screen_is_composited(gtk_widget_get_screen(window->window))) {
        if (window->view != nullptr) {
            cut_window_to_picture(window->view, false);
        }
        // Told once: this runs at every picture the web view draws.
        if (!cut_lifted_) {
            set_bounding_shape(gdk_window, nullptr, scale);
            cut_lifted_ = true;
            applied_.reset();
        }
        return;
    }
    if (window->view != nullptr) {
        // While the capsule changes, or the web view's picture is of another size, the window
        // is cut to each picture as it is drawn (stale_picture.cpp).
        const bool moving = shows_old_picture(window->view) || (drawn_ && drawn_->moving) ||
                            (reported_ && reported_->moving);
        if (moving) {
            settling_pictures_ = kSettlingPictures;
        }
        const bool changing = moving || settling_pictures_ > 0;
        cut_window_to_picture(window->view, changing);
        if (changing) {
            applied_.reset();
            return;
        }
    }
    cairo_region_t* region = drawn_ ? drawn_region(*drawn_) : rounded_region(*area_);
    // The same cut on a window of the same size is not sent again (a resize moves the cut).
    const AppliedCut cut{region, gdk_window_get_width(gdk_window),
                         gdk_window_get_height(gdk_window)};
    if (cut_lifted_ || !applied_ || !(*applied_ == cut)) {
        set_bounding_shape(gdk_window, region, scale);
        cut_lifted_ = false;
        applied_ = cut;
    }
    cairo_region_destroy(region);
}

struct GtkPopupMenu::OpenMenu {
    GtkPopupMenu* owner = nullptr;
    GtkWidget* menu = nullptr; // one reference of ours
    std::optional<int> chosen;
    bool closing = false;
    Closed closed;
};

namespace {

void on_item_activated(GtkMenuItem* item, gpointer data) {
    static_cast<GtkPopupMenu::OpenMenu*>(data)->chosen =
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "capsulon-id"));
}

gboolean finish_menu(gpointer owner) {
    static_cast<GtkPopupMenu*>(owner)->finish();
    return G_SOURCE_REMOVE;
}

void on_menu_closed(GtkMenuShell*, gpointer data) {
    auto* open = static_cast<GtkPopupMenu::OpenMenu*>(data);
    if (open->closing) {
        return;
    }
    open->closing = true;
    // "activate" comes after "deactivate"; let it land before the choice is read.
    g_idle_add(finish_menu, open->owner);
}

void destroy_menu(GtkPopupMenu::OpenMenu& open) {
    // Nothing of this menu may reach a later one.
    g_signal_handlers_disconnect_by_data(open.menu, &open);
    gtk_widget_destroy(open.menu);
    g_object_unref(open.menu);
}

} // namespace

GtkPopupMenu::GtkPopupMenu() = default;

GtkPopupMenu::~GtkPopupMenu() {
    if (open_) {
        destroy_menu(*open_);
    }
}

bool GtkPopupMenu::popup_at_pointer(const std::vector<MenuItem>& items, Closed closed) {
    if (open_) {
        return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return false;
    }
    GdkScreen* screen = nullptr;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    GdkWindow* root = screen != nullptr ? gdk_screen_get_root_window(screen) : nullptr;
    if (root == nullptr) {
        return false;
    }

    auto open = std::make_unique<OpenMenu>();
    open->owner = this;
    open->closed = std::move(closed);
    open->menu = gtk_menu_new();
    g_object_ref_sink(open->menu);
    for (const auto& item : items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_object_set_data(G_OBJECT(entry), "capsulon-id", GINT_TO_POINTER(item.id));
        g_signal_connect(entry, "activate", G_CALLBACK(on_item_activated), open.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(open->menu), entry);
    }
    gtk_widget_show_all(open->menu);
    g_signal_connect(open->menu, "deactivate", G_CALLBACK(on_menu_closed), open.get());
    const GdkRectangle at{x, y, 1, 1};
    // The page's call carries no input event, so the menu gets a button press at
    // the pointer as its trigger: the device it grabs and the time it opens at. The time is
    // that of the click that asked for it: the menu then takes that click's release, which may
    // reach it after it opens, as part of the click. Opened at no time, it took the release as
    // a click beside it and closed at once.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.send_event = TRUE;
    trigger->button.time =
        GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : GDK_CURRENT_TIME;
    trigger->button.x = x;
    trigger->button.y = y;
    trigger->button.x_root = x;
    trigger->button.y_root = y;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(open->menu), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(open->menu)) {
        destroy_menu(*open);
        return false;
    }
    open_ = std::move(open);
    return true;
}

void GtkPopupMenu::finish() {
    if (!open_) {
        return;
    }
    const std::unique_ptr<OpenMenu> done = std::move(open_);
    destroy_menu(*done);
    if (done->closed) {
        done->closed(done->chosen);
    }
}

} // namespace capsulon::linux_host

#include "platform/linux/window_placement.h"

#include "platform/linux/picture_cut.h"
#include "platform/linux/stale_picture.h"
#include "window/physical_pixels.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace capsulon::linux_host {
namespace {

constexpr const char* kOriginKey = "capsulon-placed-origin";
constexpr const char* kExtentKey = "capsulon-placed-extent";
constexpr const char* kSettleKey = "capsulon-size-settle";
// Longer than the gap between two animation steps, so hints close only once a
// change is over.
constexpr guint kSettleDelayMs = 250;

struct WholeSize {
    gint width = 0;
    gint height = 0;
};

struct SettleTimer {
    guint source = 0;
};

// GDK counts whole logical pixels of an integer scale; the value it gets is the
// device pixel the logical one rounds to, expressed in those units.
gint whole_logical(double logical, int scale) {
    return static_cast<gint>(to_physical(logical, scale) / scale);
}

template <typename T> void keep(GtkWindow* window, const char* key, const T& value) {
    g_object_set_data_full(G_OBJECT(window), key, new T(value),
                           [](gpointer data) { delete static_cast<T*>(data); });
}

template <typename T> std::optional<T> kept(GtkWindow* window, const char* key) {
    const auto* value = static_cast<const T*>(g_object_get_data(G_OBJECT(window), key));
    return value != nullptr ? std::optional<T>(*value) : std::nullopt;
}

bool is_held(GtkWindow* window) {
    return g_object_get_data(G_OBJECT(window), kSettleKey) != nullptr;
}

// Hints for GTK to keep (it writes them again at each layout) and for the
// window manager now.
void set_size_range(GtkWindow* window, WholeSize least, WholeSize most) {
    GdkGeometry hints{};
    hints.min_width = least.width;
    hints.min_height = least.height;
    hints.max_width = most.width;
    hints.max_height = most.height;
    const auto mask = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
    gtk_window_set_geometry_hints(window, nullptr, &hints, mask);
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_set_geometry_hints(gdk_window, &hints, mask);
    }
}

gboolean close_size_range(gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    auto* timer = static_cast<SettleTimer*>(g_object_get_data(G_OBJECT(window), kSettleKey));
    timer->source = 0;
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    if (const auto extent = kept<WindowExtent>(window, kExtentKey)) {
        const WholeSize size{std::max(1, whole_logical(extent->width, scale)),
                             std::max(1, whole_logical(extent->height, scale))};
        set_size_range(window, size, size);
    }
    return G_SOURCE_REMOVE;
}

void close_size_range_later(GtkWindow* window) {
    auto* timer = static_cast<SettleTimer*>(g_object_get_data(G_OBJECT(window), kSettleKey));
    if (timer->source != 0) {
        g_source_remove(timer->source);
    }
    timer->source = g_timeout_add(kSettleDelayMs, close_size_range, window);
}

void set_resize_attributes(GdkWindow* gdk_window) {
    // The capsule stays centred on the top of the screen as its window changes size: keep
    // what the window shows there until it is drawn again.
    if (GDK_IS_X11_WINDOW(gdk_window)) {
        XSetWindowAttributes attributes{};
        attributes.bit_gravity = NorthGravity;
        XChangeWindowAttributes(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window),
                                CWBitGravity, &attributes);
    }
}

// Without a compositing manager the window is cut to what it shows. The server keeps what the
// window shows centred as it changes size (the north bit gravity above), so the cut moves by
// as much, on the same screen points, until it is set again for the new size.
void move_cut_with_picture(GdkWindow* gdk_window, int new_width, int scale) {
    if (!GDK_IS_X11_WINDOW(gdk_window) ||
        gdk_screen_is_composited(gdk_window_get_screen(gdk_window))) {
        return;
    }
    // From the width of the last request, which GDK may not know yet: a second change of size
    // before the server's answer would move the cut twice.
    const int shift = (new_width - cut_width(gdk_window)) * scale / 2;
    cut_laid_out_for(gdk_window, new_width);
    shift_cut(gdk_window, shift);
}

} // namespace

void hold_window_size(GtkWindow* window, WindowExtent extent) {
    g_object_set_data_full(G_OBJECT(window), kSettleKey, new SettleTimer{}, [](gpointer data) {
        auto* timer = static_cast<SettleTimer*>(data);
        if (timer->source != 0) {
            g_source_remove(timer->source);
        }
        delete timer;
    });
    keep(window, kExtentKey, extent);
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    const WholeSize size{std::max(1, whole_logical(extent.width, scale)),
                         std::max(1, whole_logical(extent.height, scale))};
    gtk_window_set_default_size(window, size.width, size.height);
    set_size_range(window, size, size);
}

void place_window(GtkWindow* window, std::optional<WindowOrigin> origin,
                  std::optional<WindowExtent> extent) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    const bool shown = gdk_window != nullptr && gtk_widget_get_mapped(widget);
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    gint x = 0;
    gint y = 0;
    WholeSize size;
    if (origin) {
        x = whole_logical(origin->x, scale);
        y = whole_logical(origin->y, scale);
        keep(window, kOriginKey, *origin);
    }
    if (extent) {
        size = {std::max(1, whole_logical(extent->width, scale)),
                std::max(1, whole_logical(extent->height, scale))};
        if (is_held(window)) {
            const WholeSize before = shown ? WholeSize{gdk_window_get_width(gdk_window),
                                                       gdk_window_get_height(gdk_window)}
                                           : size;
            const WindowExtent heading = kept<WindowExtent>(window, kExtentKey).value_or(*extent);
            const WholeSize last{whole_logical(heading.width, scale),
                                 whole_logical(heading.height, scale)};
            set_size_range(window,
                           {std::min({before.width, last.width, size.width}),
                            std::min({before.height, last.height, size.height})},
                           {std::max({before.width, last.width, size.width}),
                            std::max({before.height, last.height, size.height})});
            close_size_range_later(window);
        }
        keep(window, kExtentKey, *extent);
        // GTK asks for this size too at its next layout, not for an older one.
        gtk_window_resize(window, size.width, size.height);
    }

    // GTK on its own moves at once but resizes only at its next layout, and not
    // before the server has confirmed the previous size: for a few frames the
    // window would stand at the new place with the old size.
    if (shown) {
        set_resize_attributes(gdk_window);
        const std::optional<GdkPoint> to =
            origin ? std::optional<GdkPoint>(GdkPoint{x, y}) : std::nullopt;
        if (extent) {
            keep_picture_before_resize(gdk_window, to, size.width, size.height);
            move_cut_with_picture(gdk_window, size.width, scale);
        } else if (origin) {
            keep_picture_before_resize(gdk_window, to, gdk_window_get_width(gdk_window),
                                       gdk_window_get_height(gdk_window));
        }
        if (origin && extent) {
            gdk_window_move_resize(gdk_window, x, y, size.width, size.height);
        } else if (origin) {
            gdk_window_move(gdk_window, x, y);
        } else if (extent) {
            gdk_window_resize(gdk_window, size.width, size.height);
        }
    } else if (origin) {
        gtk_window_move(window, x, y);
    }
}

std::optional<WindowOrigin> placed_origin(GtkWindow* window) {
    return kept<WindowOrigin>(window, kOriginKey);
}

std::optional<WindowExtent> placed_extent(GtkWindow* window) {
    return kept<WindowExtent>(window, kExtentKey);
}

} // namespace capsulon::linux_host

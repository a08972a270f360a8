#include "platform/linux/picture_cut.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cairo.h>
#include <gdk/gdkx.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace capsulon::linux_host {
namespace {

struct Span {
    int from = 0;
    int to = 0; // one past the last pixel
    bool operator==(const Span&) const = default;
};

// Half opaque or more: the antialiased edge of a filled shape counts where it covers half a
// pixel, as a cut of the shape's own outline would.
constexpr std::uint32_t kLeastAlpha = 128;

void spans_of_row(const unsigned char* row, int width, std::vector<Span>& spans) {
    spans.clear();
    int from = -1;
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
        const bool drawn = (pixel >> 24) >= kLeastAlpha;
        if (drawn && from < 0) {
            from = x;
        } else if (!drawn && from >= 0) {
            spans.push_back({from, x});
            from = -1;
        }
    }
    if (from >= 0) {
        spans.push_back({from, width});
    }
}

void add_band(std::vector<PhysicalRect>& parts, const std::vector<Span>& spans, int top,
              int bottom) {
    for (const Span& span : spans) {
        parts.push_back({span.from, top, span.to - span.from, bottom - top});
    }
}

// A window manager may hold the window in a frame of its own and cut the frame as the window
// is cut once it hears of each new cut: until then the window showed the frame's black where
// its cut shrank, and was clipped by the frame where it grew. A frame that draws nothing of its
// own around the window (the window at its top left corner, with no border) is cut here with
// the window, in the same requests; one with a title or borders is left to its manager.
Window bare_frame_of(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return None;
    }
    if (children != nullptr) {
        XFree(children);
    }
    if (parent == None || parent == root) {
        return None;
    }
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0 ||
        x != 0 || y != 0 || border != 0) {
        return None;
    }
    return parent;
}

} // namespace

std::vector<PhysicalRect> opaque_parts(cairo_surface_t* picture) {
    std::vector<PhysicalRect> parts;
    if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32) {
        return parts;
    }
    cairo_surface_flush(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    if (data == nullptr) {
        return parts;
    }
    std::vector<Span> band;
    std::vector<Span> row;
    int band_top = 0;
    for (int y = 0; y < height; ++y) {
        spans_of_row(data + static_cast<std::ptrdiff_t>(y) * stride, width, row);
        if (row != band) {
            add_band(parts, band, band_top, y);
            std::swap(band, row);
            band_top = y;
        }
    }
    add_band(parts, band, band_top, height);
    return parts;
}

void cut_window_to(GdkWindow* window, const std::vector<PhysicalRect>& parts) {
    if (!GDK_IS_X11_WINDOW(window)) {
        return;
    }
    std::vector<XRectangle> rectangles;
    rectangles.reserve(parts.size());
    for (const PhysicalRect& part : parts) {
        rectangles.push_back({static_cast<short>(part.x), static_cast<short>(part.y),
                              static_cast<unsigned short>(part.width),
                              static_cast<unsigned short>(part.height)});
    }
    cut_laid_out_for(window, gdk_window_get_width(window));
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    const Window frame = bare_frame_of(display, xid);
    const auto cut = [&](Window target, int operation) {
        XShapeCombineRectangles(display, target, ShapeBounding, 0, 0, rectangles.data(),
                                static_cast<int>(rectangles.size()), operation, YXBanded);
    };
    // The frame first gives up what the window gives up, and takes what it takes after it:
    // at no moment does the frame show beyond the window, nor clip it.
    if (frame != None) {
        cut(frame, ShapeIntersect);
    }
    cut(xid, ShapeSet);
    if (frame != None) {
        cut(frame, ShapeSet);
    }
}

void lift_cut(GdkWindow* window) {
    if (!GDK_IS_X11_WINDOW(window)) {
        return;
    }
    cut_laid_out_for(window, gdk_window_get_width(window));
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    if (const Window frame = bare_frame_of(display, xid); frame != None) {
        XShapeCombineMask(display, frame, ShapeBounding, 0, 0, None, ShapeSet);
    }
}

void shift_cut(GdkWindow* window, int by) {
    if (!GDK_IS_X11_WINDOW(window) || by == 0) {
        return;
    }
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    const Window frame = bare_frame_of(display, xid);
    if (frame != None) {
        XShapeCombineShape(display, frame, ShapeBounding, by, 0, xid, ShapeBounding,
                           ShapeIntersect);
    }
    XShapeOffsetShape(display, xid, ShapeBounding, by, 0);
    if (frame != None) {
        XShapeCombineShape(display, frame, ShapeBounding, 0, 0, xid, ShapeBounding, ShapeSet);
    }
}

std::vector<PhysicalRect> parts_of(const cairo_region_t* region) {
    std::vector<PhysicalRect> parts;
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        parts.push_back({r.x, r.y, r.width, r.height});
    }
    return parts;
}

std::vector<PhysicalRect> window_cut(GdkWindow* window) {
    std::vector<PhysicalRect> parts;
    if (!GDK_IS_X11_WINDOW(window)) {
        return parts;
    }
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(
        GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        parts.push_back(
            {rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
    }
    if (rectangles != nullptr) {
        XFree(rectangles);
    }
    return parts;
}

namespace {
constexpr const char* kCutWidthKey = "capsulon-cut-width";
}

void cut_laid_out_for(GdkWindow* window, int width) {
    g_object_set_data(G_OBJECT(window), kCutWidthKey, GINT_TO_POINTER(width));
}

int cut_width(GdkWindow* window) {
    const int noted = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kCutWidthKey));
    return noted > 0 ? noted : gdk_window_get_width(window);
}

} // namespace capsulon::linux_host

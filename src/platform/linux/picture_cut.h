#pragma once
// Without a compositing manager a window shows its pixels as they are, transparent ones black:
// it is cut to the part of its picture that is drawn.
#include "platform/pixels.h"

#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;
typedef struct _GdkWindow GdkWindow;

namespace capsulon::linux_host {

// The parts of an ARGB32 `picture` that are at least half opaque, in device pixels: rows
// of equal spans joined into bands, top to bottom and left to right in each band.
std::vector<PhysicalRect> opaque_parts(cairo_surface_t* picture);

// The rectangles of `region`, in its own order (top to bottom, left to right).
std::vector<PhysicalRect> parts_of(const cairo_region_t* region);

// UI thread: cuts the X window to `parts` (device pixels), and a window manager's frame that
// holds nothing but the window with it. The requests go out before anything drawn after them,
// on the same connection.
void cut_window_to(GdkWindow* window, const std::vector<PhysicalRect>& parts);

// UI thread: the window's cut lifted: the whole window shows.
void lift_cut(GdkWindow* window);

// UI thread: the window's cut moved `by` device pixels to the right.
void shift_cut(GdkWindow* window, int by);

// UI thread: the X window's cut as the server has it (device pixels); the whole window when it
// has none.
std::vector<PhysicalRect> window_cut(GdkWindow* window);

// UI thread: the width (logical pixels) of the window that its cut was last laid out for. The
// server keeps what a window shows centred as it changes size, and its cut is moved with it at
// each request, before GDK hears of the new size.
void cut_laid_out_for(GdkWindow* window, int width);
// The width noted last, or the window's own while none is.
int cut_width(GdkWindow* window);

} // namespace capsulon::linux_host

#pragma once
// What differs between two pictures of the same size: the part of a window to draw again.
#include "platform/pixels.h"

#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace capsulon::linux_host {

// The parts of ARGB32 `after` whose pixels differ from `before`, in device pixels: each run of
// rows holding a difference as one rectangle from the leftmost to the rightmost pixel that differs
// in them, top to bottom. The whole of `after` when the two differ in size or format.
std::vector<PhysicalRect> changed_parts(cairo_surface_t* before, cairo_surface_t* after);

} // namespace capsulon::linux_host

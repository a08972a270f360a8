#pragma once
// Logical pixels → device pixels.
#include "platform/pixels.h"
#include "platform/window_handle.h"

#include <cstdint>

namespace capsulon {

// value × scale rounded to the nearest integer (halves away from zero), saturated
// to the 32-bit range; not a number gives 0.
std::int32_t to_physical(double logical, double scale);
PhysicalRect to_physical(const LogicalRect& rect, double scale);

// Truncated toward zero and saturated; not a number gives 0.
std::int32_t truncate_to_i32(double value);

} // namespace capsulon

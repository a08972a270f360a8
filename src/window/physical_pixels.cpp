/*
 * Turns doubles into 32-bit pixels; both the rounding and the truncating route end in saturate,
 * which keeps the cast in range.
 */
#include "window/physical_pixels.h"

#include <cmath>
#include <limits>

namespace capsulon {
namespace {

std::int32_t saturate(double whole) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(whole)) {
        return 0;
    }
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (whole <= low) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (whole >= high) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(whole);
}

} // namespace

std::int32_t to_physical(double logical, double scale) {
    return saturate(std::round(logical * scale));
}

// Sizes are rounded apart from positions: x 0.5 and width 0.5 at scale 1 give 1 and 1, a right
// edge of 2.
PhysicalRect to_physical(const LogicalRect& rect, double scale) {
    return {to_physical(rect.x, scale), to_physical(rect.y, scale), to_physical(rect.width, scale),
            to_physical(rect.height, scale)};
}

std::int32_t truncate_to_i32(double value) {
    return saturate(std::trunc(value));
}

} // namespace capsulon

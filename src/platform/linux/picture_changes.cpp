/*
 * Compares two pictures row by row and gathers the differences into rectangles to redraw. Each row
 * yields the span between its outermost differing pixels; consecutive changed rows grow one
 * rectangle, and an equal row closes it. The rectangles therefore never share a row, though they
 * may cover equal pixels between two differences.
 */
#include "platform/linux/picture_changes.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace capsulon::linux_host {
namespace {

struct Span {
    int from = 0;
    int to = 0; // one past the last pixel
};

// The pixels from the first to the last that differ in one row; none when the rows are equal.
std::optional<Span> differing_span(const unsigned char* a, const unsigned char* b, int width) {
    // Only the pixels are compared, not the padding a stride may add. With differences at pixels 3
    // and 7 the span is 3 to 8.
    constexpr int kBytes = 4;
    const auto row_bytes = static_cast<std::size_t>(width) * kBytes;
    if (std::memcmp(a, b, row_bytes) == 0) {
        return std::nullopt;
    }
    int from = 0;
    // Neither this scan nor the one from the right needs a bound: the rows are known to differ, so
    // both stop at a differing pixel.
    while (std::memcmp(a + static_cast<std::ptrdiff_t>(from) * kBytes,
                       b + static_cast<std::ptrdiff_t>(from) * kBytes, kBytes) == 0) {
        ++from;
    }
    int to = width;
    while (std::memcmp(a + static_cast<std::ptrdiff_t>(to - 1) * kBytes,
                       b + static_cast<std::ptrdiff_t>(to - 1) * kBytes, kBytes) == 0) {
        --to;
    }
    return Span{from, to};
}

} // namespace

std::vector<PhysicalRect> changed_parts(cairo_surface_t* before, cairo_surface_t* after) {
    // Drawing still pending in cairo must reach the memory before it is read directly.
    cairo_surface_flush(before);
    cairo_surface_flush(after);
    const int width = cairo_image_surface_get_width(after);
    const int height = cairo_image_surface_get_height(after);
    // The comparison below relies on four bytes a pixel and on equal sizes; without this check it
    // could read past the end of the smaller picture.
    if (cairo_image_surface_get_format(before) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_format(after) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_width(before) != width ||
        cairo_image_surface_get_height(before) != height) {
        return {{0, 0, width, height}};
    }
    const unsigned char* a = cairo_image_surface_get_data(before);
    const unsigned char* b = cairo_image_surface_get_data(after);
    // Each picture is walked with its own stride, as the two may pad their rows differently.
    const int stride_a = cairo_image_surface_get_stride(before);
    const int stride_b = cairo_image_surface_get_stride(after);
    std::vector<PhysicalRect> parts;
    std::optional<PhysicalRect> open; // the run of changed rows so far
    for (int y = 0; y < height; ++y) {
        const std::optional<Span> span =
            differing_span(a + static_cast<std::ptrdiff_t>(y) * stride_a,
                           b + static_cast<std::ptrdiff_t>(y) * stride_b, width);
        if (!span) {
            if (open) {
                parts.push_back(*open);
                open.reset();
            }
            continue;
        }
        if (!open) {
            open = PhysicalRect{span->from, y, span->to - span->from, 1};
            continue;
        }
        // The union is taken on edges, not widths: a run covering 2 to 5 joined by a row covering
        // 4 to 9 becomes x 2, width 7, one row taller.
        const int left = std::min(open->x, span->from);
        const int right = std::max(open->x + open->width, span->to);
        open = PhysicalRect{left, open->y, right - left, open->height + 1};
    }
    // A run that reaches the bottom row has no equal row after it to close it.
    if (open) {
        parts.push_back(*open);
    }
    return parts;
}

} // namespace capsulon::linux_host

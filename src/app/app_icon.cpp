#include "app/app_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace capsulon {
namespace {

constexpr double grid = 16.0;

struct Colour {
    double red;
    double green;
    double blue;
};

constexpr Colour rim_colour{0xd9, 0xde, 0xe7};
constexpr Colour body_colour{0x15, 0x17, 0x1c};
constexpr Colour dot_colour{0x4c, 0xd3, 0xa5};
constexpr Colour bar_colour{0xff, 0xff, 0xff};

// A pill: the points within `radius` of the segment from (x0, y0) to (x1, y1),
// horizontal or vertical, in grid units.
struct Pill {
    double x0;
    double y0;
    double x1;
    double y1;
    double radius;

    // Signed distance from the outline: negative inside.
    double distance(double x, double y) const {
        return std::hypot(x - std::clamp(x, x0, x1), y - std::clamp(y, y0, y1)) - radius;
    }
};

// Straight-alpha RGBA in 0…255 and 0…1.
struct Pixel {
    Colour colour{0, 0, 0};
    double alpha = 0;
};

// Paints `colour` over `under` with the given coverage.
Pixel over(const Pixel& under, const Colour& colour, double coverage) {
    const double alpha = coverage + under.alpha * (1 - coverage);
    if (alpha <= 0) {
        return under;
    }
    const auto mix = [&](double top, double bottom) {
        return (top * coverage + bottom * under.alpha * (1 - coverage)) / alpha;
    };
    return {{mix(colour.red, under.colour.red), mix(colour.green, under.colour.green),
             mix(colour.blue, under.colour.blue)},
            alpha};
}

} // namespace

std::vector<std::uint8_t> draw_app_icon(int size) {
    const int side = std::max(size, 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    const double pixel = grid / std::max(side, 1); // one pixel in grid units
    const Pill rim{5.0, 8.0, 11.0, 8.0, 4.5};
    // Thinner than a pixel would only blur at small sizes.
    const double rim_width = std::max(0.75, pixel);
    const Pill body{rim.x0, rim.y0, rim.x1, rim.y1, rim.radius - rim_width};
    const Pill dot{5.0, 8.0, 5.0, 8.0, 1.7};
    // The level bars of the playing track: short, tall, middle.
    const Pill bars[] = {
        {8.6, 7.4, 8.6, 8.6, 0.6}, {10.4, 6.4, 10.4, 9.6, 0.6}, {12.2, 7.0, 12.2, 9.0, 0.6}};
    // Coverage of a pixel from the outline's distance at its centre.
    const auto coverage = [pixel](double distance) {
        return std::clamp(0.5 - distance / pixel, 0.0, 1.0);
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double gx = (x + 0.5) * pixel;
            const double gy = (y + 0.5) * pixel;
            Pixel painted;
            painted = over(painted, rim_colour, coverage(rim.distance(gx, gy)));
            painted = over(painted, body_colour, coverage(body.distance(gx, gy)));
            painted = over(painted, dot_colour, coverage(dot.distance(gx, gy)));
            for (const Pill& bar : bars) {
                painted = over(painted, bar_colour, coverage(bar.distance(gx, gy)));
            }
            const auto offset = (static_cast<std::size_t>(y) * side + x) * 4;
            rgba[offset] = static_cast<std::uint8_t>(std::lround(painted.colour.red));
            rgba[offset + 1] = static_cast<std::uint8_t>(std::lround(painted.colour.green));
            rgba[offset + 2] = static_cast<std::uint8_t>(std::lround(painted.colour.blue));
            rgba[offset + 3] = static_cast<std::uint8_t>(std::lround(painted.alpha * 255));
        }
    }
    return rgba;
}

std::string app_icon_svg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
           "viewBox=\"0 0 16 16\">\n"
           "  <rect x=\"0.5\" y=\"3.5\" width=\"15\" height=\"9\" rx=\"4.5\" fill=\"#d9dee7\"/>\n"
           "  <rect x=\"1.25\" y=\"4.25\" width=\"13.5\" height=\"7.5\" rx=\"3.75\" "
           "fill=\"#15171c\"/>\n"
           "  <circle cx=\"5\" cy=\"8\" r=\"1.7\" fill=\"#4cd3a5\"/>\n"
           "  <rect x=\"8\" y=\"6.8\" width=\"1.2\" height=\"2.4\" rx=\"0.6\" fill=\"#ffffff\"/>\n"
           "  <rect x=\"9.8\" y=\"5.8\" width=\"1.2\" height=\"4.4\" rx=\"0.6\" "
           "fill=\"#ffffff\"/>\n"
           "  <rect x=\"11.6\" y=\"6.4\" width=\"1.2\" height=\"3.2\" rx=\"0.6\" "
           "fill=\"#ffffff\"/>\n"
           "</svg>\n";
}

} // namespace capsulon

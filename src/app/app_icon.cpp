#include "app/app_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace capsulon {
namespace {

// The disc on the 16-pixel grid; other sizes scale it.
constexpr double grid = 16.0;
constexpr double outer_radius = 7.0;
constexpr double rim_width = 1.0;

} // namespace

std::vector<std::uint8_t> draw_app_icon(int size) {
    const int side = std::max(size, 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    const double unit = side / grid;
    const double centre = (side - 1) / 2.0;
    const double outer = outer_radius * unit;
    const double rim = rim_width * unit;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            if (d > outer) {
                continue;
            }
            const double alpha =
                d <= outer - rim ? 255.0 : std::clamp((outer - d) / rim * 255.0, 0.0, 255.0);
            const auto offset = (static_cast<std::size_t>(y) * side + x) * 4;
            rgba[offset] = rgba[offset + 1] = rgba[offset + 2] = 255;
            rgba[offset + 3] = static_cast<std::uint8_t>(alpha); // truncates toward zero
        }
    }
    return rgba;
}

std::string app_icon_svg() {
    // Pixel centres sit half a unit in: the raster's centre (7.5) is 8 here, and
    // the rim's middle (6.5) stands for its linear fade.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
           "viewBox=\"0 0 16 16\">\n"
           "  <circle cx=\"8\" cy=\"8\" r=\"6.5\" fill=\"#ffffff\"/>\n"
           "</svg>\n";
}

} // namespace capsulon

/*
 * Computes the tray picture pixel by pixel from the distance to the centre, with no image file
 * involved.
 */
#include "app/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace capsulon {

std::vector<std::uint8_t> draw_tray_icon() {
    constexpr double centre = 16.0;
    constexpr double outer_radius = 12.0;
    constexpr double inner_radius = 11.0;
    // Starts fully transparent, so pixels outside the disc can simply be skipped.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(tray_icon_size * tray_icon_size * 4),
                                   0);
    for (int y = 0; y < tray_icon_size; ++y) {
        for (int x = 0; x < tray_icon_size; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance > outer_radius)
                continue;
            // Alpha falls linearly from 255 to 0 over the rim. Pixel (27, 19) has dx 11 and dy 3,
            // so its distance is about 11.40 and its alpha 0.598 * 255 = 152.5, stored as 152.
            const double alpha = distance <= inner_radius
                                     ? 255.0
                                     : std::clamp((outer_radius - distance) * 255.0, 0.0, 255.0);
            const auto offset = static_cast<std::size_t>((y * tray_icon_size + x) * 4);
            rgba[offset] = 255;
            rgba[offset + 1] = 255;
            rgba[offset + 2] = 255;
            rgba[offset + 3] = static_cast<std::uint8_t>(alpha); // truncates toward zero
        }
    }
    return rgba;
}

} // namespace capsulon

#pragma once
// The program's icon: a white disc with a soft one-pixel rim, drawn by code at
// any size. The window icon is its 16 × 16 drawing; the installed icon theme
// files are drawn from it at build time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// The name of the icon and of the desktop entry: the application identifier.
inline constexpr std::string_view app_icon_name = "com.orvento.capsulon";

// The sizes the icon theme gets as images; the scalable drawing comes besides.
inline constexpr int app_icon_sizes[] = {16, 32, 48, 64, 128, 256};

// size × size RGBA, 8 bits per channel, rows from the top, not premultiplied.
// A disc of radius 7/16 of the size around the image's centre, opaque white up to
// one sixteenth of the size inside its edge, fading linearly to transparent at it.
std::vector<std::uint8_t> draw_app_icon(int size);

// The same disc as an SVG document on a 16 × 16 canvas.
std::string app_icon_svg();

} // namespace capsulon

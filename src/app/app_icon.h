#pragma once
// The program's icon: the capsule itself, a dark pill with a light rim holding
// a mint dot (the cover) and three white level bars, drawn by code at any size. The dark body reads
// on light backgrounds, the light rim and marks on dark ones. The window icon is its 16 × 16
// drawing; the installed icon theme files are drawn from it at build time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// The name of the icon and of the desktop entry: the application identifier.
inline constexpr std::string_view app_icon_name = "com.orvento.capsulon";

// The sizes the icon theme gets as images; the scalable drawing comes besides.
inline constexpr int app_icon_sizes[] = {16, 32, 48, 64, 128, 256};

// size × size RGBA, 8 bits per channel, rows from the top, not premultiplied,
// edges anti-aliased. On a 16-unit grid: the rim is a pill from (0.5, 3.5) to
// (15.5, 12.5), the body the same pill 0.75 unit (at least one pixel) inside
// it, the dot a circle of radius 1.7 at (5, 8), the bars 1.2 wide with round
// ends, centred at x = 8.6, 10.4 and 12.2 and 2.4, 4.4 and 3.2 high.
std::vector<std::uint8_t> draw_app_icon(int size);

// The same drawing as an SVG document on a 16 × 16 canvas.
std::string app_icon_svg();

} // namespace capsulon

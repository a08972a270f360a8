#pragma once
#include <cstdint>
#include <vector>

namespace capsulon {

inline constexpr int tray_icon_size = 32;

// The tray icon: a white disc with a soft one-pixel rim, centred on pixel
// (16, 16). 32 x 32 RGBA, 8 bits per channel, rows top to bottom.
std::vector<std::uint8_t> draw_tray_icon();

} // namespace capsulon

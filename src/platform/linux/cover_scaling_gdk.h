#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon::linux_host {

// A cover image (PNG or JPEG bytes) decoded and scaled down so its shorter side
// is at most `side` pixels, cropped to the centred square the capsule shows and
// encoded again (PNG when it has transparency, else JPEG). An image that
// declares more than `max_pixels` pixels is refused before any pixel is
// decoded; so is anything that does not decode. Safe on any thread.
std::optional<std::string> scale_cover_image(std::string_view bytes, int side,
                                             std::uint64_t max_pixels);

} // namespace capsulon::linux_host

#pragma once
// How a forecast becomes the capsule's words and whole degrees.
#include <cstdint>
#include <string>

namespace capsulon {

// The Chinese description of a WMO weather code; "未知" for any other code.
std::string weather_description(std::int64_t code);

// Nearest whole degree, halves away from zero, saturated at the type's limits;
// a value that is not a number gives 0.
std::int64_t round_temperature(double celsius);

} // namespace capsulon

#pragma once
// Numbers written for addresses and log lines, the same in every locale.
#include <string>

namespace capsulon {

// Shortest decimal that reads back as the same value, never with an exponent,
// without a fraction when whole: 39.9042, 116, -0.5.
std::string shortest_decimal(double value);

// Fixed notation with `digits` after the point: fixed_decimal(39.9, 4) is "39.9000".
std::string fixed_decimal(double value, int digits);

} // namespace capsulon

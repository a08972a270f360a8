#include "status/number_text.h"

#include <array>
#include <charconv>

namespace capsulon {

std::string shortest_decimal(double value) {
    // Large enough for the longest fixed form of a double (about 310 digits).
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string fixed_decimal(double value, int digits) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, digits);
    return std::string(buffer.data(), result.ptr);
}

} // namespace capsulon

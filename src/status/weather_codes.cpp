/*
 * Turns a numeric forecast into what the capsule shows: a switch picks a short Chinese label for
 * the weather code, and a rounding step makes the temperature a whole number. The two functions
 * are independent and keep no state.
 */
#include "status/weather_codes.h"

#include <cmath>
#include <limits>

namespace capsulon {

std::string weather_description(std::int64_t code) {
    switch (code) {
    case 0:
    case 1:
        return "晴";
    case 2:
        return "少云";
    case 3:
        return "多云";
    case 45:
        return "雾";
    case 48:
        return "雾凇";
    case 51:
    case 53:
    case 55:
        return "毛毛雨";
    case 56:
    case 57:
        return "冻雨";
    case 61:
        return "小雨";
    case 63:
        return "中雨";
    case 65:
        return "大雨";
    case 66:
    case 67:
        return "冰雨";
    case 71:
        return "小雪";
    case 73:
        return "中雪";
    case 75:
    case 77:
        return "大雪";
    case 80:
    case 81:
        return "阵雨";
    case 82:
        return "强阵雨";
    case 85:
    case 86:
        return "阵雪";
    case 95:
        return "雷暴";
    case 96:
    case 99:
        return "雷暴雨";
    default:
        return "未知";
    }
}

std::int64_t round_temperature(double celsius) {
    // Tested first because NaN fails both range comparisons below and would reach the cast, where
    // converting it is undefined.
    if (std::isnan(celsius)) {
        return 0;
    }
    const double rounded = std::round(celsius); // halves away from zero
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Strictly less, because -2^63 itself fits the type and may go on to the cast.
    if (rounded < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace capsulon

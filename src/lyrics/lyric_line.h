#pragma once
#include <cstdint>
#include <string>

namespace capsulon {

// One timed line of a song's lyrics.
struct LyricLine {
    std::int64_t time_ms = 0;
    std::string text;

    bool operator==(const LyricLine&) const = default;
};

} // namespace capsulon

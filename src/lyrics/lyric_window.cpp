#include "lyrics/lyric_window.h"

#include <algorithm>
#include <cstddef>

namespace capsulon {

namespace {
constexpr std::size_t lines_on_each_side = 2;
}

std::vector<LyricDisplayLine> lyric_window(const std::vector<LyricLine>& lines,
                                           std::int64_t position_ms) {
    if (lines.empty() || position_ms < lines.front().time_ms) {
        return {};
    }
    // Of several lines at the reached time, the last one is current.
    std::size_t current = 0;
    while (current + 1 < lines.size() && lines[current + 1].time_ms <= position_ms) {
        ++current;
    }
    const std::size_t first = current - std::min(current, lines_on_each_side);
    const std::size_t last = std::min(lines.size() - 1, current + lines_on_each_side);
    std::vector<LyricDisplayLine> window;
    window.reserve(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        window.push_back(LyricDisplayLine{lines[i].text, i == current});
    }
    return window;
}

} // namespace capsulon

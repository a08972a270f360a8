/*
 * Reduces a time-sorted lyric list and a playback position to the few lines around the one being
 * sung, then to JSON. `lyric_window` gets its centre from `current_lyric_index` and clamps the
 * range to both ends of the list.
 */
#include "lyrics/lyric_window.h"

#include <algorithm>
#include <cstddef>

namespace capsulon {

namespace {
constexpr std::size_t lines_on_each_side = 2;
}

std::optional<std::size_t> current_lyric_index(const std::vector<LyricLine>& lines,
                                               std::int64_t position_ms) {
    if (lines.empty() || position_ms < lines.front().time_ms) {
        return std::nullopt;
    }
    // Of several lines at the reached time, the last one is current.
    std::size_t current = 0;
    // The scan stops at the first line that is still ahead, which is why the list must be sorted.
    while (current + 1 < lines.size() && lines[current + 1].time_ms <= position_ms) {
        ++current;
    }
    return current;
}

std::vector<LyricDisplayLine> lyric_window(const std::vector<LyricLine>& lines,
                                           std::int64_t position_ms) {
    const std::optional<std::size_t> found = current_lyric_index(lines, position_ms);
    if (!found) {
        return {};
    }
    const std::size_t current = *found;
    // Taking the smaller value keeps the unsigned subtraction from wrapping: index 1 gives 1 - 1 =
    // 0, index 5 gives 5 - 2 = 3.
    const std::size_t first = current - std::min(current, lines_on_each_side);
    const std::size_t last = std::min(lines.size() - 1, current + lines_on_each_side);
    std::vector<LyricDisplayLine> window;
    window.reserve(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        window.push_back(LyricDisplayLine{lines[i].text, i == current});
    }
    return window;
}

Json lyric_lines_to_json(const std::vector<LyricDisplayLine>& lines) {
    Json list = Json::array();
    for (const LyricDisplayLine& line : lines) {
        list.push_back(Json{{"is_current", line.is_current}, {"text", line.text}});
    }
    return list;
}

} // namespace capsulon

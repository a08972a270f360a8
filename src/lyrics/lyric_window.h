#pragma once
// The few lines shown around the line being sung.
#include "lyrics/lyric_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace capsulon {

struct LyricDisplayLine {
    std::string text;
    bool is_current = false;

    bool operator==(const LyricDisplayLine&) const = default;
};

// The current line (the last one whose time is not after `position_ms`) with up
// to two lines before and two after it, in list order. Empty when there are no
// lines or the position is before the first one. `lines` must be sorted by time.
std::vector<LyricDisplayLine> lyric_window(const std::vector<LyricLine>& lines,
                                           std::int64_t position_ms);

} // namespace capsulon

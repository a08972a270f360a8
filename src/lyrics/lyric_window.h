#pragma once
// The few lines shown around the line being sung.
#include "app/json.h"
#include "lyrics/lyric_line.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

struct LyricDisplayLine {
    std::string text;
    bool is_current = false;

    bool operator==(const LyricDisplayLine&) const = default;
};

// The index of the current line: the last one whose time is not after
// `position_ms`, the last of several with equal times. Nothing when there are
// no lines or the position is before the first one. `lines` must be sorted by time.
std::optional<std::size_t> current_lyric_index(const std::vector<LyricLine>& lines,
                                               std::int64_t position_ms);

// The current line (the last one whose time is not after `position_ms`) with up
// to two lines before and two after it, in list order. Empty when there are no
// lines or the position is before the first one. `lines` must be sorted by time.
std::vector<LyricDisplayLine> lyric_window(const std::vector<LyricLine>& lines,
                                           std::int64_t position_ms);

// [{"is_current":…,"text":…}, …] in the same order: the value of "nearby_lyrics".
Json lyric_lines_to_json(const std::vector<LyricDisplayLine>& lines);

} // namespace capsulon

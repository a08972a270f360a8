#pragma once
// Reading time-synchronised lyrics in LRC form.
#include "lyrics/lyric_line.h"

#include <string_view>
#include <vector>

namespace capsulon {

// The timed lines of an LRC text, sorted by time; lines with equal times keep
// their order. Only the first time tag of a line is read; metadata tags,
// credit lines, bare time tags and anything unreadable give no line.
std::vector<LyricLine> parse_lrc(std::string_view lrc);

} // namespace capsulon

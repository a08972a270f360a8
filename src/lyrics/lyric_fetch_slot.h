#pragma once
#include "app/cells.h"
#include "lyrics/lyric_line.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace capsulon {

// One finished lyric lookup, tagged with the track number it was started for.
struct LyricFetchResult {
    std::vector<LyricLine> lines; // sorted by time; empty when none were found
    std::uint64_t generation = 0;
    bool not_found = false;

    bool operator==(const LyricFetchResult&) const = default;
};

// Holds at most one result: a lookup stores into it, the media loop takes it out.
using LyricFetchSlot = Cell<std::optional<LyricFetchResult>>;

inline LyricFetchSlot make_lyric_fetch_slot() {
    return make_cell<std::optional<LyricFetchResult>>();
}

} // namespace capsulon

#pragma once
// The three cells that live beside AppState: only the media loop, its lyric
// lookups and the hover controller share them.
#include "app/cells.h"
#include "lyrics/lyric_fetch_slot.h"

namespace capsulon {

struct MediaCells {
    Flag media_present = make_flag();          // a media session with a track is present
    Counter lyric_generation = make_counter(); // number of the current track
    LyricFetchSlot lyric_fetch_slot = make_lyric_fetch_slot();
};

inline MediaCells make_media_cells() {
    return MediaCells{};
}

} // namespace capsulon

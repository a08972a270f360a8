#pragma once
// The worker that follows the music: every 200 ms it reads the track and turns
// what changed into "playback-state", "media-paused", "media-changed" and
// "lyric-update" events; a steady track sends nothing.
#include "app/cells.h"
#include "lyrics/lyric_fetch_slot.h"
#include "lyrics/lyric_line.h"
#include "media/media_info.h"
#include "platform/clock.h"
#include "platform/event_sink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace capsulon {

inline constexpr Clock::Duration media_poll_interval = std::chrono::milliseconds(200);
// A cover read starts at most every other tick: a player that changes its
// cover many times a second costs a few reads a second, and its last cover
// still wins.
inline constexpr int cover_read_gap_ticks = 2;
// A track's own covers: the first cover it takes, and one that it has been
// named with for this many ticks. Still named when the player's next track
// comes (a player that names the new title first and its cover a moment
// later), an own cover is the old track's, not taken for the new one; any
// other cover is the new track's, named a moment before its title.
inline constexpr int settled_cover_ticks = 5;
// A cover of the track before that the player keeps naming for the new track
// this long is taken after all: the player has no other for it (one picture
// for all its tracks, say).
inline constexpr int old_cover_patience_ticks = 25;
// The covers remembered as a track's own: the last few, since only a cover
// still named when the next track comes counts.
inline constexpr std::size_t remembered_own_covers = 4;

// The lyric lookup of the current track, touched only by the loop thread.
struct LyricLookup {
    std::uint64_t generation = 0;
    std::vector<LyricLine> lines; // sorted by time
    bool pending = false;         // started for this track, result not yet taken
    bool not_found = false;       // the taken result found no lyrics
};

// The cover of the track the page shows, as the loop follows it.
struct CoverFollowing {
    CoverName seen;          // named by the player at the last tick
    int seen_ticks = 0;      // ticks in a row the shown track has been named with `seen`
    CoverName asked;         // the cover last read, or shown on (none when dropped)
    bool took_cover = false; // the shown track has taken a cover
    // The shown track's own covers.
    std::vector<CoverName> own;
    // Covers of the tracks before, not taken for this one.
    std::vector<CoverName> before;
    int pause_ticks = 0; // ticks before another read may start
};

// What the loop remembers between ticks.
struct MediaLoopState {
    LyricLookup lookup;
    // "artist - title" of the track the page shows: the last one seen playing,
    // or the paused one that took the place of a player that left.
    std::string last_track_key;
    // The player of that track, and what it said of the track: album, track
    // id and address.
    std::string shown_player;
    std::string shown_album;
    std::string shown_track_id;
    std::string shown_url;
    CoverFollowing cover;
    bool was_playing = false;   // the previous tick found a playing track
    bool last_playing = false;  // the play state last sent
    std::string last_lyric_key; // "loading", "..." or the text of the line last sent
    std::string no_text_key;    // the track the last text-less update was for
};

struct MediaLoopDeps {
    Cell<std::string> lyric_mode;
    Flag media_present;
    Counter lyric_generation;
    LyricFetchSlot lyric_fetch_slot;
    EventSink& events;
    // The current track, or nothing.
    std::function<std::optional<FollowedTrack>()> read_track;
    // Whether the player is still there with a track of its own.
    std::function<bool(const std::string& player)> player_has_track;
    // Starts reading a cover on a thread of its own; the new read voids those
    // before it.
    std::function<void(const CoverName& cover)> start_thumbnail;
    // Voids the cover reads on their way: their track is no longer shown.
    std::function<void()> drop_thumbnails;
    // Sends a new track through `announce`, given the data URL of `keep` when
    // the pages show that cover already, and voids the cover reads on their
    // way but one of `keep`; nothing else goes out meanwhile. True when
    // `keep`'s cover is shown, or on its way to the pages.
    std::function<bool(
        const CoverName& keep,
        const std::function<void(const std::optional<std::string>& thumbnail)>& announce)>
        carry_thumbnail;
    // Starts the lyric lookup of a new track on a thread of its own; its
    // result arrives in `lyric_fetch_slot`.
    std::function<void(const std::string& title, const std::string& artist,
                       std::uint64_t generation)>
        start_lyric_fetch;
};

// Moves the slot's result out; true when it belongs to the lookup's track and
// was taken over. A result of another track is dropped.
bool take_lyric_result(LyricLookup& lookup, const LyricFetchSlot& slot);

// One pass after the sleep.
void media_loop_tick(const MediaLoopDeps& deps, MediaLoopState& state);

// Sleeps 200 ms before every pass, until `stop` is requested.
void run_media_loop(const MediaLoopDeps& deps, Clock& clock, std::stop_token stop);

} // namespace capsulon

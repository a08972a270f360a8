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
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace capsulon {

inline constexpr Clock::Duration media_poll_interval = std::chrono::milliseconds(200);

// The lyric lookup of the current track, touched only by the loop thread.
struct LyricLookup {
    std::uint64_t generation = 0;
    std::vector<LyricLine> lines; // sorted by time
    bool pending = false;         // started for this track, result not yet taken
    bool not_found = false;       // the taken result found no lyrics
};

// What the loop remembers between ticks.
struct MediaLoopState {
    LyricLookup lookup;
    std::string last_track_key; // "artist - title" of the last track seen playing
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
    std::function<std::optional<MediaInfo>()> read_track;
    // Starts the cover read of the new track on a thread of its own.
    std::function<void()> start_thumbnail;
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

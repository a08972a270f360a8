#include "media/media_loop.h"

#include "app/event_payloads.h"
#include "app/events.h"
#include "lyrics/lyric_window.h"

#include <utility>

namespace capsulon {
namespace {

constexpr std::string_view mode_off = "off";
constexpr std::string_view mode_lyric = "lyric";
constexpr std::string_view loading_key = "loading";
constexpr std::string_view intro_key = "...";

std::string track_key(const MediaInfo& track) {
    return track.artist + " - " + track.title;
}

TrackFields fields_of(const MediaInfo& track) {
    return {track.artist, track.title, track.duration_ms, track.position_ms};
}

// Emission failures are dropped: the loop goes on as if the event went out.
void send(const MediaLoopDeps& deps, std::string_view name, const Json& payload) {
    (void)emit_json_event(deps.events, name, payload);
}

// The page lets go of its track: it went away, or reading stopped.
void forget_shown_track(const MediaLoopDeps& deps, MediaLoopState& state) {
    deps.media_present->store(false);
    deps.drop_thumbnails();
    send(deps, event_name::lyric_update, lyric_update_gone());
    state.last_track_key.clear();
    state.shown_player.clear();
    state.shown_album.clear();
    state.cover = {};
    state.last_playing = false;
}

// The player of a paused track the page shows has left, or has no track any
// more, while another player's track is read.
bool shown_player_left(const MediaLoopDeps& deps, const MediaLoopState& state,
                       const FollowedTrack& track) {
    return !state.last_track_key.empty() && track.player != state.shown_player &&
           !deps.player_has_track(state.shown_player);
}

void announce_new_track(const MediaLoopDeps& deps, MediaLoopState& state,
                        const FollowedTrack& followed, std::string key, const std::string& mode) {
    const MediaInfo& track = followed.info;
    state.last_track_key = std::move(key);
    state.lookup.lines.clear();
    state.lookup.generation = deps.lyric_generation->fetch_add(1) + 1;
    // Before the new track goes out, so that no cover of the one before follows it.
    deps.drop_thumbnails();
    send(deps, event_name::media_changed,
         media_changed_payload(track.artist, track.title, track.duration_ms));
    CoverFollowing& cover = state.cover;
    const bool same_album = !followed.album.empty() && followed.album == state.shown_album;
    cover.held_url = same_album ? std::string() : cover.seen_url;
    cover.held_ticks = held_cover_ticks;
    cover.asked_url.clear();
    cover.pause_ticks = 0;
    state.shown_player = followed.player;
    state.shown_album = followed.album;
    if (mode == mode_lyric) {
        // Even when the thread cannot start, the track stays loading.
        deps.start_lyric_fetch(track.title, track.artist, state.lookup.generation);
        state.lookup.pending = true;
    } else {
        state.lookup.pending = false;
    }
    state.last_lyric_key.clear();
    state.no_text_key.clear();
    state.lookup.not_found = false;
}

// The cover follows what the player names for the shown track, the last one
// winning, at most one read every `cover_read_gap_ticks`.
void follow_cover(const MediaLoopDeps& deps, CoverFollowing& cover, const std::string& url) {
    cover.seen_url = url;
    if (cover.pause_ticks > 0) {
        --cover.pause_ticks;
    }
    if (url == cover.asked_url) {
        return;
    }
    if (url == cover.held_url && cover.held_ticks > 0) {
        --cover.held_ticks;
        return;
    }
    if (cover.pause_ticks > 0) {
        return;
    }
    cover.asked_url = url;
    cover.held_url.clear();
    if (url.empty()) {
        // No cover to read; the page keeps the one it has.
        deps.drop_thumbnails();
        return;
    }
    cover.pause_ticks = cover_read_gap_ticks;
    deps.start_thumbnail(url);
}

void send_no_text_update(const MediaLoopDeps& deps, MediaLoopState& state, const MediaInfo& track,
                         const std::string& key) {
    if (state.no_text_key == key) {
        return;
    }
    state.no_text_key = key;
    send(deps, event_name::lyric_update, lyric_update_no_lyrics(fields_of(track)));
}

// The "♪" placeholder while lyrics load ("loading") or before the first line ("...").
void send_placeholder(const MediaLoopDeps& deps, MediaLoopState& state, const MediaInfo& track,
                      std::string_view lyric_key) {
    if (state.last_lyric_key == lyric_key) {
        return;
    }
    state.last_lyric_key = lyric_key;
    const TrackFields fields = fields_of(track);
    send(deps, event_name::lyric_update,
         lyric_key == intro_key ? lyric_update_intro(fields) : lyric_update_waiting(fields));
}

void send_current_line(const MediaLoopDeps& deps, MediaLoopState& state, const MediaInfo& track) {
    const std::vector<LyricLine>& lines = state.lookup.lines;
    const std::optional<std::size_t> current = current_lyric_index(lines, track.position_ms);
    if (!current) {
        send_placeholder(deps, state, track, intro_key);
        return;
    }
    // Keyed by text: a repeated line does not go out twice.
    const std::string& text = lines[*current].text;
    if (text == state.last_lyric_key) {
        return;
    }
    state.last_lyric_key = text;
    send(deps, event_name::lyric_update,
         lyric_update_line(fields_of(track), text,
                           lyric_lines_to_json(lyric_window(lines, track.position_ms))));
}

void lyric_step(const MediaLoopDeps& deps, MediaLoopState& state, const MediaInfo& track,
                const std::string& key, const std::string& mode) {
    const LyricLookup& lookup = state.lookup;
    if (mode != mode_lyric) {
        send_no_text_update(deps, state, track, key);
    } else if (lookup.pending && lookup.lines.empty()) {
        send_placeholder(deps, state, track, loading_key);
    } else if (!lookup.lines.empty() && !lookup.not_found) {
        send_current_line(deps, state, track);
    } else {
        send_no_text_update(deps, state, track, key);
    }
}

} // namespace

bool take_lyric_result(LyricLookup& lookup, const LyricFetchSlot& slot) {
    std::optional<LyricFetchResult> result =
        slot->update([](std::optional<LyricFetchResult>& held) { return std::exchange(held, {}); });
    if (!result || result->generation != lookup.generation) {
        return false;
    }
    lookup.lines = std::move(result->lines);
    lookup.not_found = result->not_found;
    lookup.pending = false;
    return true;
}

void media_loop_tick(const MediaLoopDeps& deps, MediaLoopState& state) {
    if (take_lyric_result(state.lookup, deps.lyric_fetch_slot)) {
        state.last_lyric_key.clear();
        state.no_text_key.clear();
    }
    const std::string mode = deps.lyric_mode->get();
    if (mode == mode_off) {
        if (state.was_playing) {
            forget_shown_track(deps, state);
        }
        state.was_playing = false;
        return;
    }

    const std::optional<FollowedTrack> followed = deps.read_track();
    if (!followed) {
        // A paused track goes too: its player has left.
        deps.media_present->store(false);
        if (!state.last_track_key.empty()) {
            forget_shown_track(deps, state);
        }
        state.was_playing = false;
        return;
    }
    const MediaInfo& track = followed->info;

    if (track.playing != state.last_playing) {
        (void)emit_bool_event(deps.events, event_name::playback_state, track.playing);
        state.last_playing = track.playing;
    }
    deps.media_present->store(true);

    std::string key = track_key(track);
    if (!track.playing) {
        // Another player's paused track is shown only in place of one whose player left.
        if (shown_player_left(deps, state, *followed)) {
            if (key != state.last_track_key) {
                announce_new_track(deps, state, *followed, key, mode);
            } else {
                state.shown_player =
                    followed->player; // the same track, from the player that remains
            }
        }
        if (key == state.last_track_key) {
            follow_cover(deps, state.cover, followed->cover_url);
        }
        if (state.was_playing) {
            send(deps, event_name::media_paused, media_paused_payload(track.artist, track.title));
        }
        state.was_playing = false;
        return;
    }

    if (key != state.last_track_key) {
        announce_new_track(deps, state, *followed, key, mode);
    }
    state.shown_player = followed->player;
    follow_cover(deps, state.cover, followed->cover_url);
    lyric_step(deps, state, track, key, mode);
    state.was_playing = true;
}

void run_media_loop(const MediaLoopDeps& deps, Clock& clock, std::stop_token stop) {
    MediaLoopState state;
    while (!stop.stop_requested()) {
        clock.sleep_for(media_poll_interval);
        if (stop.stop_requested()) {
            break;
        }
        media_loop_tick(deps, state);
    }
}

} // namespace capsulon

#include "media/media_loop.h"

#include "app/event_payloads.h"
#include "app/events.h"
#include "lyrics/lyric_window.h"
#include "media/cover_art.h"

#include <algorithm>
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
    state.shown_track_id.clear();
    state.shown_url.clear();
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

// What the player said of the track that the page shows when it was
// announced, or when another player took it over.
void note_shown_track(MediaLoopState& state, const FollowedTrack& track) {
    state.shown_player = track.player;
    state.shown_album = track.album;
    state.shown_track_id = track.track_id;
    state.shown_url = track.url;
}

bool contains(const std::vector<CoverName>& covers, const CoverName& cover) {
    return std::find(covers.begin(), covers.end(), cover) != covers.end();
}

// The same file or stream, or else the same track id, as the track the page
// shows: a title that the player refines (a file's name, then its tag's title)
// or a stream's next song, not another track.
bool same_played_item(const MediaLoopState& state, const FollowedTrack& track) {
    if (!state.shown_url.empty() && !track.url.empty()) {
        return state.shown_url == track.url;
    }
    return !state.shown_track_id.empty() && state.shown_track_id == track.track_id;
}

// A cover file beside the track's own file: the folder's cover, which every
// track in that folder shares.
bool is_folder_cover(const CoverName& cover, const std::string& track_url) {
    const auto cover_path = file_url_path(cover.url);
    const auto track_path = file_url_path(track_url);
    if (!cover_path || !track_path) {
        return false;
    }
    // Both paths start with "/".
    return cover_path->substr(0, cover_path->rfind('/')) ==
           track_path->substr(0, track_path->rfind('/'));
}

// The covers of the tracks before that a new track does not take: its
// player's covers that the track before had as its own or did not take
// either. Another player's covers, an album's shared cover and a folder's
// cover are the new track's as much as the old one's.
std::vector<CoverName> covers_before(const MediaLoopState& state, const FollowedTrack& track) {
    const bool same_player = !state.last_track_key.empty() && track.player == state.shown_player;
    const bool same_album = !track.album.empty() && track.album == state.shown_album;
    if (!same_player || same_album) {
        return {};
    }
    std::vector<CoverName> before = state.cover.own;
    if (contains(state.cover.before, track.cover) && !contains(before, track.cover)) {
        before.push_back(track.cover);
    }
    std::erase_if(before, [&track](const CoverName& cover) {
        return cover.url.empty() || is_folder_cover(cover, track.url);
    });
    return before;
}

void remember_own_cover(CoverFollowing& cover, const CoverName& named) {
    if (contains(cover.own, named)) {
        return;
    }
    if (cover.own.size() == remembered_own_covers) {
        cover.own.erase(cover.own.begin());
    }
    cover.own.push_back(named);
}

// The first cover a track takes is its own.
void note_taken_cover(CoverFollowing& cover, const CoverName& taken) {
    if (!cover.took_cover) {
        cover.took_cover = true;
        remember_own_cover(cover, taken);
    }
}

void announce_new_track(const MediaLoopDeps& deps, MediaLoopState& state,
                        const FollowedTrack& followed, std::string key, const std::string& mode) {
    const MediaInfo& track = followed.info;
    CoverFollowing& cover = state.cover;
    if (state.last_track_key.empty() || !same_played_item(state, followed)) {
        cover.before = covers_before(state, followed);
        cover.own.clear();
        cover.took_cover = false;
        cover.seen_ticks = 0;
    }
    state.last_track_key = std::move(key);
    state.lookup.lines.clear();
    state.lookup.generation = deps.lyric_generation->fetch_add(1) + 1;
    // A cover that the new track takes and the pages show already stays on;
    // no other cover of the track before follows the new one.
    const CoverName keep = contains(cover.before, followed.cover) ? CoverName{} : followed.cover;
    const bool kept = deps.carry_thumbnail(keep, [&](const std::optional<std::string>& thumbnail) {
        send(deps, event_name::media_changed,
             media_changed_payload(track.artist, track.title, track.duration_ms, thumbnail));
    });
    cover.asked = kept ? keep : CoverName{};
    if (kept) {
        note_taken_cover(cover, keep);
    }
    cover.pause_ticks = 0;
    note_shown_track(state, followed);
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

// Notes how long the shown track has been named with `named`: long enough,
// it is the track's own or, when it is a cover of the track before, taken
// after all.
void count_cover_ticks(CoverFollowing& cover, const CoverName& named) {
    if (named == cover.seen) {
        cover.seen_ticks = std::min(cover.seen_ticks + 1, old_cover_patience_ticks);
    } else {
        cover.seen = named;
        cover.seen_ticks = 1;
    }
    if (cover.seen_ticks >= old_cover_patience_ticks) {
        std::erase(cover.before, named);
    }
    if (cover.seen_ticks >= settled_cover_ticks && !named.url.empty() &&
        !contains(cover.before, named)) {
        remember_own_cover(cover, named);
    }
}

// The cover follows what the player names for the shown track, the last one
// winning, at most one read every `cover_read_gap_ticks`; a cover of the
// tracks before is not taken.
void follow_cover(const MediaLoopDeps& deps, CoverFollowing& cover, const CoverName& named) {
    count_cover_ticks(cover, named);
    if (cover.pause_ticks > 0) {
        --cover.pause_ticks;
    }
    if (named == cover.asked || contains(cover.before, named) || cover.pause_ticks > 0) {
        return;
    }
    cover.asked = named;
    if (named.url.empty()) {
        // No cover to read; the page keeps the one it has.
        deps.drop_thumbnails();
        return;
    }
    note_taken_cover(cover, named);
    cover.pause_ticks = cover_read_gap_ticks;
    deps.start_thumbnail(named);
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
                note_shown_track(state, *followed); // the same track, from the player that remains
            }
        }
        if (key == state.last_track_key) {
            follow_cover(deps, state.cover, followed->cover);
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
    if (followed->player != state.shown_player) {
        note_shown_track(state, *followed); // the same track, from another player
    }
    follow_cover(deps, state.cover, followed->cover);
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

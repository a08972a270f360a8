/*
 * Decides which track counts as playing. Sessions are scored and the best one is merged with the
 * player's window title, depending on whether that session has text and belongs to a known player.
 * Each lookup lists the sessions anew, and the window titles are read only when the chosen session
 * cannot name the track itself.
 */
#include "media/current_track.h"

#include "links/unicode_space.h"
#include "media/player_title.h"

#include <algorithm>
#include <utility>

namespace capsulon {
namespace {

bool has_text(const MediaSessionEntry& session) {
    return !trim_unicode_space(session.title).empty() ||
           !trim_unicode_space(session.artist).empty();
}

} // namespace

// Playing outweighs everything else: a paused session reaches at most 20 + 40 + 10 = 70, a playing
// one starts at 100. Among playing sessions, a known player without text (140) still beats another
// application with text, even the current one (120 + 10 = 130).
std::optional<int> session_score(const MediaSessionEntry& session,
                                 const std::optional<std::string>& current_app_id) {
    int score = 0;
    if (has_text(session)) {
        score = session.playing ? 120 : 20;
    } else if (session.playing) {
        score = 100;
    } else {
        return std::nullopt;
    }
    if (is_known_player_app(session.app_id)) {
        score += 40;
    }
    // Every session of the current session's application shares the bonus.
    if (current_app_id && *current_app_id == session.app_id) {
        score += 10;
    }
    return score;
}

std::optional<MediaSessionEntry> find_media_session(const MediaSessionList& list) {
    const MediaSessionEntry* best = nullptr;
    int best_score = 0;
    for (const MediaSessionEntry& session : list.sessions) {
        const auto score = session_score(session, list.current_app_id);
        // Instances of one application share the current app's bonus; of
        // those, the current instance itself (the one started last) wins a tie.
        const bool current_wins_tie = score && best != nullptr && *score == best_score &&
                                      list.current_id && *list.current_id == session.id;
        // The strict comparison keeps the earlier session on a tie, unless the later one is the
        // current instance.
        if (score && (best == nullptr || *score > best_score || current_wins_tie)) {
            best = &session;
            best_score = *score;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    // Returned as a copy, because `best` points into the caller's list, which may be a temporary.
    return *best;
}

std::optional<MediaSessionEntry> find_media_session(MediaSessions& sessions) {
    return find_media_session(sessions.list_sessions());
}

std::int64_t known_track_length(std::int64_t duration_ms) {
    return duration_ms > 0 && duration_ms <= max_track_length_ms ? duration_ms : 0;
}

std::optional<MediaInfo> merge_current_track(const std::optional<MediaInfo>& window_track,
                                             const std::optional<MediaSessionEntry>& session) {
    if (!session) {
        return window_track;
    }
    const MediaInfo from_session{session->title, session->artist,
                                 known_track_length(session->duration_ms), session->position_ms,
                                 session->playing};
    // Without a window track even a textless session is returned, so the result can have an empty
    // title and artist.
    if (has_text(*session) || !window_track) {
        return from_session;
    }
    // The length is given as 0, unknown, whatever the session reports.
    if (is_known_player_app(session->app_id)) {
        // The player's own session knows where it is, its window knows what plays.
        return MediaInfo{window_track->title, window_track->artist, 0, session->position_ms,
                         session->playing};
    }
    // A textless session of another application says nothing about the player, so its position and
    // state are ignored too.
    return window_track;
}

std::optional<FollowedTrack> current_followed_track(MediaSessions& sessions,
                                                    PlayerWindowTitles& windows) {
    const std::optional<MediaSessionEntry> session = find_media_session(sessions);
    std::optional<MediaInfo> track;
    if (session && has_text(*session)) {
        // The session's text wins over any window title: the windows are not read.
        windows.rest();
        // Passing no window track is enough here: a session with text wins in the merge anyway.
        track = merge_current_track(std::nullopt, session);
    } else {
        track = merge_current_track(window_track_from_titles(windows.player_titles()), session);
    }
    if (!track) {
        return std::nullopt;
    }
    if (!session) {
        return FollowedTrack{std::move(*track), {}, {}, {}, {}, {}};
    }
    // Id, cover, album and address come from the chosen session even when title and artist came
    // from the window.
    return FollowedTrack{std::move(*track), session->id,       CoverName{session->cover_url, {}},
                         session->album,    session->track_id, session->url};
}

std::optional<MediaInfo> current_media_info(MediaSessions& sessions, PlayerWindowTitles& windows) {
    std::optional<FollowedTrack> track = current_followed_track(sessions, windows);
    if (!track) {
        return std::nullopt;
    }
    return std::move(track->info);
}

// Looks at every session, not just the best-ranked, so a paused one with text still counts.
bool session_offers_track(const MediaSessionList& list, const std::string& id) {
    return std::ranges::any_of(list.sessions, [&id](const MediaSessionEntry& session) {
        return session.id == id && has_text(session);
    });
}

} // namespace capsulon

#pragma once
// Which track plays now: the best media session, with the music player's
// window title filling in when the session has no text or there is none.
#include "media/media_info.h"
#include "platform/media_sessions.h"
#include "platform/player_windows.h"

#include <cstdint>
#include <optional>
#include <string>

namespace capsulon {

// A session's rank, or nothing when it is no candidate (paused without text).
std::optional<int> session_score(const MediaSessionEntry& session,
                                 const std::optional<std::string>& current_app_id);

// The best-ranked session; the earlier one wins a tie, unless the later one
// is the current session.
std::optional<MediaSessionEntry> find_media_session(const MediaSessionList& list);
std::optional<MediaSessionEntry> find_media_session(MediaSessions& sessions);

// A week: far past any real track or recording. A player that reports more
// (2^63 - 1 microseconds, say) does not know the length.
inline constexpr std::int64_t max_track_length_ms = 7LL * 24 * 60 * 60 * 1000;

// The length as the page shows it: 0 (unknown) when it is not positive or absurd.
std::int64_t known_track_length(std::int64_t duration_ms);

// Combines the window track and the chosen session into the track shown.
std::optional<MediaInfo> merge_current_track(const std::optional<MediaInfo>& window_track,
                                             const std::optional<MediaSessionEntry>& session);

// Reads the sessions and, unless the chosen one has text, the player's
// windows, and merges the two. Holds no state between calls, so any thread may
// call it.
std::optional<MediaInfo> current_media_info(MediaSessions& sessions, PlayerWindowTitles& windows);
// The same track, with the chosen session's id, cover and album.
std::optional<FollowedTrack> current_followed_track(MediaSessions& sessions,
                                                    PlayerWindowTitles& windows);

// Whether the session `id` is still there with a track: a player that left,
// or no longer names a title or an artist, offers none.
bool session_offers_track(const MediaSessionList& list, const std::string& id);

} // namespace capsulon

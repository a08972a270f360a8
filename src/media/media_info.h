#pragma once
#include <cstdint>
#include <string>

namespace capsulon {

// The track that plays now, as the media loop and the pages see it.
struct MediaInfo {
    std::string title;
    std::string artist;           // may be empty
    std::int64_t duration_ms = 0; // 0 when not reported
    std::int64_t position_ms = 0; // 0 when not reported
    bool playing = false;

    bool operator==(const MediaInfo&) const = default;
};

// The current track with what the media loop follows besides the track: the
// player that reports it and the cover that player names for it.
struct FollowedTrack {
    MediaInfo info;
    std::string player;    // the session's id; empty for a track known only from a window title
    std::string cover_url; // empty when the player names none
    std::string album;     // empty when not reported

    bool operator==(const FollowedTrack&) const = default;
};

} // namespace capsulon

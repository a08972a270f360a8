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

// A cover as the media loop tells covers apart: where the player says it is
// and, for a local file, which state of the file lies there now, since a
// player may write each new cover over the file of the one before.
struct CoverName {
    std::string url;     // empty: no cover
    std::string version; // empty when not a local file, or when it cannot be looked at

    bool operator==(const CoverName&) const = default;
};

// The current track with what the media loop follows besides the track: the
// player that reports it, what the player says it plays and the cover it
// names for it.
struct FollowedTrack {
    MediaInfo info;
    std::string player;   // the session's id; empty for a track known only from a window title
    CoverName cover;      // no url when the player names none
    std::string album;    // empty when not reported
    std::string track_id; // the player's id of the track; empty when not reported
    std::string url;      // the file or stream played; empty when not reported

    bool operator==(const FollowedTrack&) const = default;
};

} // namespace capsulon

#pragma once
// The desktop's media sessions: every player that publishes its playback.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// One session as read now. A value that cannot be read is left at its default.
struct MediaSessionEntry {
    std::string id;     // the backend's handle for the controls below
    std::string app_id; // the player application, lower-cased; empty when unknown
    std::string title;  // exactly as reported
    std::string artist; // exactly as reported
    std::int64_t duration_ms = 0;
    std::int64_t position_ms = 0;
    bool playing = false;
    std::string cover_url; // where the player says its cover art is; empty when none
    std::string album;     // empty when not reported
    // What the player says it plays: its own id of the track and the file or
    // stream's address; each empty when not reported.
    std::string track_id;
    std::string url;

    bool operator==(const MediaSessionEntry&) const = default;
};

struct MediaSessionList {
    std::vector<MediaSessionEntry> sessions; // in the desktop's order
    // The app id of the session the desktop calls current, when there is one.
    std::optional<std::string> current_app_id;
    // That session's own id, when the backend tells instances of one
    // application apart.
    std::optional<std::string> current_id;
};

struct MediaSessions {
    virtual ~MediaSessions() = default;
    // Every session, read afresh; no sessions when the desktop offers none or
    // cannot be asked.
    virtual MediaSessionList list_sessions() = 0;
    // Requests that do not wait for the player's answer; failures are dropped.
    virtual void skip_next(const std::string& id) = 0;
    virtual void skip_previous(const std::string& id) = 0;
    virtual void toggle_play_pause(const std::string& id) = 0;
    // Asks the player to move to `position_ms` and waits for its answer;
    // nullopt when the request went through, else the reason it did not.
    virtual std::optional<std::string> set_position(const std::string& id,
                                                    std::int64_t position_ms) = 0;
};

} // namespace capsulon

#pragma once
// The desktop's media sessions as MPRIS players on the D-Bus session bus.
#include "platform/media_sessions.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>

namespace capsulon {

// A property read or skip request waits this long for a player; a hung player
// must not hold up the media loop.
inline constexpr int mpris_read_timeout_ms = 1000;
// Seeking waits for the player's answer up to this long.
inline constexpr int mpris_seek_timeout_ms = 5000;

// Every bus name "org.mpris.MediaPlayer2.*" is a session, listed in the order
// the players connected. The current session is the Playing player that
// connected last, else the first Paused one, else the first one. The app id
// is the bus name's last part (without an ".instance…" suffix), lower-cased.
class MprisSessions final : public MediaSessions {
  public:
    // An empty address means the session bus; tests pass a private bus.
    explicit MprisSessions(std::string bus_address = {});

    MediaSessionList list_sessions() override;
    void skip_next(const std::string& id) override;
    void skip_previous(const std::string& id) override;
    void toggle_play_pause(const std::string& id) override;
    std::optional<std::string> set_position(const std::string& id,
                                            std::int64_t position_ms) override;

  private:
    struct ObjectUnref {
        void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
    };
    using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

    // A counted reference to the bus connection, opened on first use and again
    // after it closed; null when the bus cannot be reached.
    Connection connection();
    void send_player_request(const std::string& id, const char* method);

    std::string bus_address_;
    std::mutex mutex_;
    Connection connection_;
};

// The app id of an MPRIS bus name: "org.mpris.MediaPlayer2.vlc.instance42" → "vlc".
std::string mpris_app_id(const std::string& bus_name);

} // namespace capsulon

#pragma once
// The desktop's media sessions as MPRIS players on the D-Bus session bus.
#include "platform/linux/glib_loop_thread.h"
#include "platform/linux/mpris_values.h"
#include "platform/media_sessions.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace capsulon {

// A player read waits this long for its answer; one that does not answer in
// time counts as stuck until it answers again.
inline constexpr int mpris_read_timeout_ms = 1000;
// Seeking waits for the player's answer up to this long.
inline constexpr int mpris_seek_timeout_ms = 5000;

// A player's bus name, and its owner's place in the order of connections.
struct MprisPlayerName {
    std::string bus_name;
    std::string owner; // the owner's unique name, which its signals come from
    std::pair<unsigned long, unsigned long> serial;
};

// Every bus name "org.mpris.MediaPlayer2.*" is a session, listed in the order
// the players connected. The current session is the Playing player that
// connected last, else the first Paused one, else the first one. The app id
// is the bus name's last part (without an ".instance…" suffix), lower-cased.
//
// The player names follow the bus's NameOwnerChanged signal, listed once when
// a connection opens, so a listing asks the bus nothing when nothing changed.
// A player's values are read in full once, then follow its PropertiesChanged
// and Seeked signals; a listing asks only a Playing player for its position,
// which no signal carries, so a paused or steady track costs no call at all.
//
// Players are read all at once, and a listing waits only for players that
// answered their last read: a stuck player is asked again in the background
// and listed without values (or with those it had) until it answers, so it
// holds up neither the others nor the callers. Any thread may list and
// control at the same time.
class MprisSessions final : public MediaSessions {
  public:
    // An empty address means the session bus; tests pass a private bus.
    explicit MprisSessions(std::string bus_address = {});
    ~MprisSessions() override;
    MprisSessions(const MprisSessions&) = delete;
    MprisSessions& operator=(const MprisSessions&) = delete;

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

    enum class ReadKind { all, position };
    // What is known of one player between listings.
    struct PlayerState {
        std::string owner;             // whose values these are
        MprisPlayerValues values;      // as read and signalled since, when `answered`
        bool answered = false;         // the values were read in full, and followed since
        bool must_read_all = false;    // a change was signalled without its value
        bool stuck = false;            // the last finished read got no answer in time
        bool position_stale = false;   // something changed since the position was read
        bool position_readable = true; // the player answered the last position read
        std::uint64_t reading = 0;     // the serial of the read on its way; 0 when none
    };
    struct ReadRequest;
    struct BusWatch;

    // A counted reference to the bus connection, opened on first use and again
    // after it closed; null when the bus cannot be reached.
    Connection connection();
    void send_player_request(const std::string& id, const char* method);
    static void on_read_answer(GObject* source, GAsyncResult* result, gpointer data);
    void finish_read(const ReadRequest& request, GVariant* value, GError* error);
    // The followed players that `owner` serves; under the lock.
    std::vector<PlayerState*> players_of(std::string_view owner);
    // The players on `bus` in connection order, followed from now on; empty
    // when the bus does not list its names.
    std::vector<MprisPlayerName> followed_player_names(GDBusConnection* bus);
    // On the loop thread, where the signals arrive.
    void follow_player_names(GDBusConnection* bus);
    static void on_name_owner_changed(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                      const gchar* interface, const gchar* signal,
                                      GVariant* parameters, gpointer self);
    static void on_properties_changed(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                      const gchar* interface, const gchar* signal,
                                      GVariant* parameters, gpointer self);
    static void on_seeked(GDBusConnection* bus, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* signal, GVariant* parameters,
                          gpointer self);

    std::string bus_address_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable read_finished_;
    Connection connection_;
    std::map<std::string, PlayerState> players_;
    std::uint64_t last_serial_ = 0;
    int reads_on_their_way_ = 0;
    std::vector<MprisPlayerName> player_names_; // in connection order
    // The connection player_names_ follows; kept alive by bus_watch_.
    GDBusConnection* names_bus_ = nullptr;
    // Only touched on the loop thread.
    std::unique_ptr<BusWatch> bus_watch_;
    // Last: its thread delivers answers into the members above.
    linux_host::GlibLoopThread loop_;
};

// The app id of an MPRIS bus name: "org.mpris.MediaPlayer2.vlc.instance42" → "vlc".
std::string mpris_app_id(const std::string& bus_name);

} // namespace capsulon

/*
 * Lists the media players on a D-Bus bus and sends them skip, play/pause and seek requests. A loop
 * thread follows player names through bus signals, starts the property reads and takes in both
 * their answers and the players' own change signals; the results are cached per player under one
 * mutex. list_sessions decides which players need a read, hands the reads to the loop, waits for
 * them up to the read timeout and builds its list from the cache. It must not be called on the
 * loop thread, because it would then wait for itself. The destructor cancels and outwaits the
 * reads before it ends the subscriptions.
 */
#include "platform/linux/mpris_sessions.h"

#include "media/player_title.h"
#include "platform/linux/mpris_values.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <charconv>
#include <future>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

constexpr std::string_view mpris_prefix = "org.mpris.MediaPlayer2.";
constexpr const char* player_path = "/org/mpris/MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// One of the two is null: the error after a success, the reply after a failure.
struct CallResult {
    OwnedVariant reply;
    OwnedError error;
};

// Blocks the calling thread until the answer or the timeout. A floating `parameters` is consumed
// by the call, so callers do not release it. NO_AUTO_START keeps a request to a player that has
// quit from launching it again.
CallResult call(GDBusConnection* bus, const char* destination, const char* path,
                const char* interface, const char* method, GVariant* parameters,
                const GVariantType* reply_type, int timeout_ms) {
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, destination, path, interface, method, parameters, reply_type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &raw_error);
    return {OwnedVariant(reply), OwnedError(raw_error)};
}

CallResult call_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                    const GVariantType* reply_type) {
    return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                method, parameters, reply_type, mpris_read_timeout_ms);
}

// ":1.42" → (1, 42): the bus hands these out in the order clients connect.
std::optional<std::pair<unsigned long, unsigned long>> connection_serial(std::string_view unique) {
    if (!unique.starts_with(':')) {
        return std::nullopt;
    }
    unique.remove_prefix(1);
    const std::size_t dot = unique.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    unsigned long major = 0;
    unsigned long minor = 0;
    const auto first = std::from_chars(unique.data(), unique.data() + dot, major);
    const auto second =
        std::from_chars(unique.data() + dot + 1, unique.data() + unique.size(), minor);
    if (first.ec != std::errc{} || second.ec != std::errc{}) {
        return std::nullopt;
    }
    // Compared as numbers, (1, 9) comes before (1, 42); compared as text, ":1.42" would come
    // before ":1.9".
    return std::pair{major, minor};
}

// Every player on the bus in connection order; nothing when the bus does not answer.
std::optional<std::vector<MprisPlayerName>> players_in_connection_order(GDBusConnection* bus) {
    const CallResult names = call_bus(bus, "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!names.reply) {
        return std::nullopt;
    }
    std::vector<MprisPlayerName> players;
    OwnedVariant list(g_variant_get_child_value(names.reply.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    const char* name = nullptr;
    // "&s" lends a pointer into the list and copies nothing, so `list` has to stay alive through
    // the loop.
    while (g_variant_iter_next(&iter, "&s", &name)) {
        if (!std::string_view(name).starts_with(mpris_prefix)) {
            continue;
        }
        const CallResult owner =
            call_bus(bus, "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"));
        if (!owner.reply) {
            continue; // the player left meanwhile
        }
        const char* unique = nullptr;
        g_variant_get(owner.reply.get(), "(&s)", &unique);
        // An owner whose name cannot be parsed gets (0, 0) and so sorts ahead of ordinary
        // connections.
        players.push_back({name, unique, connection_serial(unique).value_or(std::pair{0UL, 0UL})});
    }
    // One connection may own several player names, which then share a serial. The stable sort
    // keeps those in the order the bus listed them.
    std::stable_sort(
        players.begin(), players.end(),
        [](const MprisPlayerName& a, const MprisPlayerName& b) { return a.serial < b.serial; });
    return players;
}

// Takes a reference of its own, in a copyable pointer that a posted task can hold after the caller
// has let go of its connection.
std::shared_ptr<GDBusConnection> shared_connection(GDBusConnection* bus) {
    return {static_cast<GDBusConnection*>(g_object_ref(bus)), g_object_unref};
}

// Null when there is no dictionary or the key is missing; otherwise the caller owns the value.
OwnedVariant lookup(GVariant* dictionary, const char* key) {
    return OwnedVariant(dictionary == nullptr ? nullptr
                                              : g_variant_lookup_value(dictionary, key, nullptr));
}

// The Playing player that connected last, else the first Paused one, else the first one.
const MprisPlayerValues* current_player(const std::vector<MprisPlayerValues>& players) {
    // With A Playing, B Paused and C Playing the reverse walk stops at C. With A Paused, B Stopped
    // and C Paused the second loop picks A. The pointer leads into `players`, so it is valid only
    // while that vector is unchanged.
    for (auto player = players.rbegin(); player != players.rend(); ++player) {
        if (player->status == "Playing") {
            return &*player;
        }
    }
    for (const MprisPlayerValues& player : players) {
        if (player.status == "Paused") {
            return &player;
        }
    }
    return players.empty() ? nullptr : &players.front();
}

std::string dbus_error_text(GError* error) {
    if (error == nullptr) {
        return "unknown error";
    }
    // Cuts the "GDBus.Error:name:" prefix off the message, changing the error in place, so the
    // text reads as the remote side wrote it.
    g_dbus_error_strip_remote_error(error);
    return error->message;
}

// Clamps before multiplying, since signed overflow is undefined. 1500 ms becomes 1500000, while
// the largest input is first cut to 9223372036854775 and gives 9223372036854775000, which still
// fits.
std::int64_t saturating_microseconds(std::int64_t milliseconds) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    return std::clamp(milliseconds, -limit, limit) * 1000;
}

} // namespace

// "org.mpris.MediaPlayer2.Player.instance42" loses its prefix, then everything from ".instance"
// on, and ends as "player". Several instances of one program therefore share an app id, and only
// the bus name tells them apart.
std::string mpris_app_id(const std::string& bus_name) {
    std::string_view app = bus_name;
    if (app.starts_with(mpris_prefix)) {
        app.remove_prefix(mpris_prefix.size());
    }
    if (const std::size_t instance = app.find(".instance"); instance != std::string_view::npos) {
        app = app.substr(0, instance);
    }
    return ascii_lower(app);
}

// The signal subscriptions on one connection, ended with the object: player
// names coming and going, and the players' own changes.
struct MprisSessions::BusWatch {
    // Has to be built on the loop thread, because GDBus delivers signals to the main context that
    // is the thread's default at subscription. The first match covers names below the MPRIS
    // namespace, the second only property changes of the player interface. The last two accept any
    // sender, so their handlers sort players out by the sender's unique name. `sessions` is a
    // plain pointer and must outlive the watch.
    BusWatch(GDBusConnection* connection, MprisSessions* sessions)
        : bus(static_cast<GDBusConnection*>(g_object_ref(connection))),
          subscriptions{
              g_dbus_connection_signal_subscribe(
                  connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                  "/org/freedesktop/DBus", "org.mpris.MediaPlayer2",
                  G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &MprisSessions::on_name_owner_changed,
                  sessions, nullptr),
              g_dbus_connection_signal_subscribe(
                  connection, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                  player_path, player_interface, G_DBUS_SIGNAL_FLAGS_NONE,
                  &MprisSessions::on_properties_changed, sessions, nullptr),
              g_dbus_connection_signal_subscribe(connection, nullptr, player_interface, "Seeked",
                                                 player_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                 &MprisSessions::on_seeked, sessions, nullptr),
          } {}
    // The body runs before the members go, so `bus` still holds its reference while the
    // subscriptions end.
    ~BusWatch() {
        for (const guint subscription : subscriptions) {
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        }
    }
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    Connection bus;
    std::array<guint, 3> subscriptions;
};

// Travels through GDBus as user data, one heap copy for each call. `serial` is matched against the
// player's `reading` to tell whether the answer is still wanted.
struct MprisSessions::ReadRequest {
    MprisSessions* sessions;
    std::string bus_name;
    std::uint64_t serial;
    ReadKind kind;
};

MprisSessions::MprisSessions(std::string bus_address)
    : bus_address_(std::move(bus_address)), cancellable_(g_cancellable_new()),
      loop_("mpris-reads") {}

MprisSessions::~MprisSessions() {
    // Every read ends with its answer on the loop thread, which is still running.
    g_cancellable_cancel(cancellable_);
    {
        std::unique_lock lock(mutex_);
        // The count is raised before a read is even posted, so zero means that no task or answer
        // holding `this` is left. Cancelling makes the open calls answer promptly, and the wait
        // does not have to last until their timeouts.
        read_finished_.wait(lock, [this] { return reads_on_their_way_ == 0; });
    }
    // Unsubscribed where its signals arrive, so none is handled meanwhile; the
    // loop runs this before it stops.
    loop_.post([this] { bus_watch_.reset(); });
    // Released only after the wait, because the posted read tasks carry the plain pointer.
    g_object_unref(cancellable_);
}

// Returns a reference of the caller's own, so the connection stays alive outside the lock even if
// another thread replaces the stored one. May block while connecting, and may return null.
MprisSessions::Connection MprisSessions::connection() {
    {
        const std::lock_guard lock(mutex_);
        if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
            return Connection(static_cast<GDBusConnection*>(g_object_ref(connection_.get())));
        }
    }
    // Connecting may wait on the bus: not under the lock.
    GError* raw_error = nullptr;
    // An explicit address opens a private connection, which needs both flags: one to authenticate
    // as a client, the other to register with the message bus and get a unique name.
    Connection opened(
        bus_address_.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error)
            : g_dbus_connection_new_for_address_sync(
                  bus_address_.c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &raw_error));
    const OwnedError error(raw_error);
    const std::lock_guard lock(mutex_);
    // Two callers may connect at the same time. The first to take the lock stores its connection;
    // the other drops the one it opened and uses the stored one, so that everyone shares the same
    // signals.
    if (opened && (!connection_ || g_dbus_connection_is_closed(connection_.get()))) {
        connection_ = std::move(opened);
    }
    if (!connection_) {
        return nullptr;
    }
    return Connection(static_cast<GDBusConnection*>(g_object_ref(connection_.get())));
}

// Runs on the loop thread once for each started read, also after a timeout or a cancel, and takes
// back the request that list_sessions released.
void MprisSessions::on_read_answer(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ReadRequest> request(static_cast<ReadRequest*>(data));
    GError* raw_error = nullptr;
    const OwnedVariant reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const OwnedError error(raw_error);
    // a{sv} from GetAll, v from Get.
    OwnedVariant value(reply ? g_variant_get_child_value(reply.get(), 0) : nullptr);
    if (value && request->kind == ReadKind::position) {
        // The "(v)" reply still has a box around the position. The inner value has its own
        // reference, so dropping the box does not take it away.
        value.reset(g_variant_get_variant(value.get()));
    }
    request->sessions->finish_read(*request, value.get(), error.get());
}

void MprisSessions::finish_read(const ReadRequest& request, GVariant* value, GError* error) {
    {
        const std::lock_guard lock(mutex_);
        // Lowered even for an answer that is then dropped, since the destructor waits for this
        // count to reach zero.
        --reads_on_their_way_;
        const auto found = players_.find(request.bus_name);
        // Say read 7 was sent to an old owner, the name changed hands, and read 8 went to the new
        // one. `reading` is then 8, so answer 7 changes nothing.
        if (found != players_.end() && found->second.reading == request.serial) {
            PlayerState& player = found->second;
            player.reading = 0;
            // Only a timeout marks a player as stuck. It is still read again at the next listing,
            // but nobody waits for it, and an answer clears the mark.
            player.stuck = value == nullptr && error != nullptr &&
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
            if (request.kind == ReadKind::all) {
                // A failed full read also clears `answered`: the old values are no longer listed
                // and the next listing asks for everything again.
                player.answered = value != nullptr;
                if (player.answered) {
                    player.values = mpris_player_values(value);
                    player.must_read_all = false;
                    player.position_stale = false;
                    player.position_readable = true;
                }
            } else if (value != nullptr) {
                player.values.entry.position_ms = mpris_milliseconds(value);
                player.position_stale = false;
            } else if (!player.stuck) {
                // Not asked again each tick; a change the player signals asks again.
                player.position_readable = false;
            }
        }
    }
    // Listing callers and the destructor wait for different conditions on this one variable, so
    // all of them are woken.
    read_finished_.notify_all();
}

// Call with mutex_ held, and do not keep the pointers beyond it. Signals carry the sender's unique
// name while players are stored by bus name, and one sender may own several. The owner check skips
// a state that still belongs to the name's former owner, until the next listing resets it.
std::vector<MprisSessions::PlayerState*> MprisSessions::players_of(std::string_view owner) {
    std::vector<PlayerState*> served;
    for (const MprisPlayerName& name : player_names_) {
        if (name.owner != owner) {
            continue;
        }
        const auto found = players_.find(name.bus_name);
        // Values not read in full yet are read in full, changes included.
        if (found != players_.end() && found->second.answered &&
            found->second.owner == name.owner) {
            served.push_back(&found->second);
        }
    }
    return served;
}

void MprisSessions::on_properties_changed(GDBusConnection*, const gchar* sender, const gchar*,
                                          const gchar*, const gchar*, GVariant* parameters,
                                          gpointer self) {
    // Any program on the bus can emit this signal, so its shape is checked before the children are
    // taken out by index.
    if (sender == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
        return;
    }
    const OwnedVariant changed(g_variant_get_child_value(parameters, 1));
    const OwnedVariant invalidated(g_variant_get_child_value(parameters, 2));
    bool must_read_all = false;
    GVariantIter iter;
    g_variant_iter_init(&iter, invalidated.get());
    const char* property = nullptr;
    while (g_variant_iter_next(&iter, "&s", &property)) {
        const std::string_view name = property;
        // A player may only say that a value changed, without the value.
        must_read_all = must_read_all || name == "PlaybackStatus" || name == "Metadata";
    }
    auto& sessions = *static_cast<MprisSessions*>(self);
    const std::lock_guard lock(sessions.mutex_);
    for (PlayerState* player : sessions.players_of(sender)) {
        apply_mpris_changes(changed.get(), player->values);
        // Listed with what it had until the full read answers.
        player->must_read_all = player->must_read_all || must_read_all;
        // A pause or a track change may leave the known position wrong. For a paused player the
        // flag earns one more position read; once that succeeds, the polling stops again.
        player->position_stale = true;
        player->position_readable = true;
    }
}

void MprisSessions::on_seeked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer self) {
    if (sender == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) {
        return;
    }
    const OwnedVariant position(g_variant_get_child_value(parameters, 0));
    auto& sessions = *static_cast<MprisSessions*>(self);
    const std::lock_guard lock(sessions.mutex_);
    for (PlayerState* player : sessions.players_of(sender)) {
        player->values.entry.position_ms = mpris_milliseconds(position.get());
        // The signal brings the new position itself, so a paused player needs no read after a
        // seek.
        player->position_stale = false;
        player->position_readable = true;
    }
}

// Returns a copy of the names, in connection order. For a new connection it first has the loop
// thread subscribe and list, and waits for that; on the loop thread this wait would never end.
std::vector<MprisPlayerName> MprisSessions::followed_player_names(GDBusConnection* bus) {
    std::unique_lock lock(mutex_);
    if (names_bus_ != bus) {
        // follow_player_names takes the same mutex on the loop thread, so holding it during the
        // wait would deadlock.
        lock.unlock();
        // Shared with the task, so the promise lives until set_value has returned, even if the
        // wait here ends sooner.
        auto followed = std::make_shared<std::promise<void>>();
        std::future<void> done = followed->get_future();
        loop_.post([this, shared_bus = shared_connection(bus), followed] {
            follow_player_names(shared_bus.get());
            followed->set_value();
        });
        done.wait();
        lock.lock();
        // Still different when the listing failed or another connection took over meanwhile. The
        // caller then sees no players this time.
        if (names_bus_ != bus) {
            return {};
        }
    }
    return player_names_;
}

// Runs on the loop thread only, which is why bus_watch_ needs no lock. The blocking bus calls are
// made without mutex_, so other threads can still reach the cache.
void MprisSessions::follow_player_names(GDBusConnection* bus) {
    {
        const std::lock_guard lock(mutex_);
        if (names_bus_ == bus) {
            return; // another caller asked first
        }
        // Cleared before the watch goes. The watch's reference keeps the connection's address from
        // being reused, so comparing plain pointers works only while that watch exists.
        names_bus_ = nullptr;
    }
    bus_watch_.reset();
    // Subscribed before listing: signals of changes meanwhile are handled on
    // this thread after the listing, so none is lost or undone.
    auto watch = std::make_unique<BusWatch>(bus, this);
    std::optional<std::vector<MprisPlayerName>> players = players_in_connection_order(bus);
    // The new watch ends with this scope and names_bus_ stays null, so no half-built state is left
    // behind.
    if (!players) {
        return; // the next listing asks again
    }
    bus_watch_ = std::move(watch);
    const std::lock_guard lock(mutex_);
    player_names_ = std::move(*players);
    names_bus_ = bus;
}

void MprisSessions::on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar*, GVariant* parameters,
                                          gpointer self) {
    const char* name = nullptr;
    const char* new_owner = nullptr;
    // The null pointer skips the old owner. The two strings are borrowed from `parameters` and
    // valid only during this call.
    g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &new_owner);
    if (!std::string_view(name).starts_with(mpris_prefix)) {
        return; // the namespace's own name
    }
    auto& sessions = *static_cast<MprisSessions*>(self);
    const std::lock_guard lock(sessions.mutex_);
    std::vector<MprisPlayerName>& players = sessions.player_names_;
    // Removing first covers each case: a name that left, one that changed owner and needs another
    // place, and one that the initial listing already contains when its queued signal arrives. No
    // name ends up twice.
    std::erase_if(players,
                  [name](const MprisPlayerName& player) { return player.bus_name == name; });
    if (*new_owner == '\0') {
        return; // released, or its owner left
    }
    const auto serial = connection_serial(new_owner).value_or(std::pair{0UL, 0UL});
    // Keeps the vector in connection order without sorting it again: with (1, 5) and (1, 9)
    // present, (1, 7) goes between them. Equal serials go behind those already there.
    const auto place = std::upper_bound(
        players.begin(), players.end(), serial,
        [](const auto& owner, const MprisPlayerName& player) { return owner < player.serial; });
    players.insert(place, {name, new_owner, serial});
}

// Works in three steps: choose the reads under the lock, start them on the loop, then wait and
// copy the cache. An empty list means no connection, a failed name listing or simply no players.
MediaSessionList MprisSessions::list_sessions() {
    const Connection bus = connection();
    if (!bus) {
        return {};
    }
    // Asks the bus only when the connection is new.
    const std::vector<MprisPlayerName> names = followed_player_names(bus.get());
    std::vector<ReadRequest> reads;
    std::unique_lock lock(mutex_);
    // Forgets players that left. A read still open for one of them stays counted, and its answer
    // finds no entry.
    std::erase_if(players_, [&names](const auto& player) {
        return std::none_of(names.begin(), names.end(), [&player](const MprisPlayerName& name) {
            return name.bus_name == player.first;
        });
    });
    for (const MprisPlayerName& name : names) {
        // Creates an empty state for a name seen for the first time.
        PlayerState& player = players_[name.bus_name];
        if (player.owner != name.owner) {
            // Another program took the name over: nothing known of it yet. An
            // answer still on its way for the old owner is dropped.
            player = PlayerState{};
            player.owner = name.owner;
        }
        // Another caller's read is still open. It is not sent twice; the wait below covers it as
        // well.
        if (player.reading != 0) {
            continue;
        }
        ReadKind kind = ReadKind::all;
        // A new player, or one with a must_read_all mark, gets the full read. A playing one with
        // known values gets a position read at each listing, and a paused one only while its
        // position is stale. A player that refused the position read is left alone until it
        // signals again.
        if (player.answered && !player.must_read_all) {
            // Only the position moves without a signal, and only while playing.
            const bool position_wanted = player.values.entry.playing || player.position_stale;
            if (!position_wanted || !player.position_readable) {
                continue;
            }
            kind = ReadKind::position;
        }
        // Raised before use, because 0 in `reading` stands for "no read open".
        player.reading = ++last_serial_;
        ++reads_on_their_way_;
        reads.push_back({this, name.bus_name, player.reading, kind});
    }
    lock.unlock();

    if (!reads.empty()) {
        // Started on the loop thread so that the answers arrive there too. The task holds its own
        // reference to the connection, as the caller may be gone before the calls are made.
        loop_.post([shared_bus = shared_connection(bus.get()), reads = std::move(reads),
                    cancellable = cancellable_] {
            for (const ReadRequest& read : reads) {
                const bool all = read.kind == ReadKind::all;
                // The calls return at once, so reads to different players run side by side and one
                // slow player does not hold up the others. Each call takes its own copy of the
                // request, which on_read_answer frees.
                g_dbus_connection_call(shared_bus.get(), read.bus_name.c_str(), player_path,
                                       "org.freedesktop.DBus.Properties", all ? "GetAll" : "Get",
                                       all ? g_variant_new("(s)", player_interface)
                                           : g_variant_new("(ss)", player_interface, "Position"),
                                       all ? G_VARIANT_TYPE("(a{sv})") : G_VARIANT_TYPE("(v)"),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, mpris_read_timeout_ms,
                                       cancellable, &MprisSessions::on_read_answer,
                                       std::make_unique<ReadRequest>(read).release());
            }
        });
    }

    // Fresh values from every player that answers; none awaited from a stuck one.
    lock.lock();
    // Waits on all open reads of the listed players, including those started by other callers.
    // When the time runs out the listing goes on with the values it has. A player that has
    // vanished from the map counts as done.
    read_finished_.wait_for(lock, std::chrono::milliseconds(mpris_read_timeout_ms), [&] {
        return std::none_of(names.begin(), names.end(), [this](const MprisPlayerName& name) {
            const auto player = players_.find(name.bus_name);
            return player != players_.end() && player->second.reading != 0 && !player->second.stuck;
        });
    });
    std::vector<MprisPlayerValues> players;
    for (const MprisPlayerName& name : names) {
        // A caller listing at the same time may have seen the player leave.
        const auto state = players_.find(name.bus_name);
        MprisPlayerValues player;
        // A player without usable values is still listed, with just its id and app id filled in
        // below.
        if (state != players_.end() && state->second.answered &&
            state->second.owner == name.owner) {
            player = state->second.values;
        }
        // The bus name serves as the id, and the control methods take it back as the destination
        // of their calls.
        player.entry.id = name.bus_name;
        player.entry.app_id = mpris_app_id(name.bus_name);
        players.push_back(std::move(player));
    }
    lock.unlock();

    MediaSessionList list;
    // `current` points into `players`, so its ids are copied before the loop below moves the
    // entries out.
    if (const MprisPlayerValues* current = current_player(players)) {
        list.current_app_id = current->entry.app_id;
        list.current_id = current->entry.id;
    }
    for (MprisPlayerValues& player : players) {
        list.sessions.push_back(std::move(player.entry));
    }
    return list;
}

// Returns without waiting for the player. Connecting can still block when there is no open
// connection yet.
void MprisSessions::send_player_request(const std::string& id, const char* method) {
    const Connection bus = connection();
    if (!bus) {
        return;
    }
    // No answer is awaited: a refused request is invisible, as for a key press.
    g_dbus_connection_call(bus.get(), id.c_str(), player_path, player_interface, method, nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, mpris_read_timeout_ms, nullptr,
                           nullptr, nullptr);
}

void MprisSessions::skip_next(const std::string& id) {
    send_player_request(id, "Next");
}

void MprisSessions::skip_previous(const std::string& id) {
    send_player_request(id, "Previous");
}

void MprisSessions::toggle_play_pause(const std::string& id) {
    send_player_request(id, "PlayPause");
}

// Returns nullopt on success, otherwise an error text. Blocks for up to two calls in a row, the
// metadata read and then the seek, each with its own timeout.
std::optional<std::string> MprisSessions::set_position(const std::string& id,
                                                       std::int64_t position_ms) {
    const Connection bus = connection();
    if (!bus) {
        return "no session bus";
    }
    // SetPosition names the track it means, so a seek meant for the previous
    // track is ignored by the player.
    std::string track_id(mpris_no_track_id);
    const CallResult metadata =
        call(bus.get(), id.c_str(), player_path, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", player_interface, "Metadata"), G_VARIANT_TYPE("(v)"),
             mpris_read_timeout_ms);
    if (!metadata.reply) {
        return dbus_error_text(metadata.error.get());
    }
    OwnedVariant boxed(g_variant_get_child_value(metadata.reply.get(), 0));
    OwnedVariant value(g_variant_get_variant(boxed.get()));
    // Metadata of another type, or without a usable track id, does not stop the seek: it goes out
    // with mpris_no_track_id.
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARDICT)) {
        const std::string found = mpris_text(lookup(value.get(), "mpris:trackid").get());
        // The "o" format below accepts only a valid object path; GLib treats anything else as a
        // programming error, so text from the player is checked first.
        if (g_variant_is_object_path(found.c_str())) {
            track_id = found;
        }
    }
    // The player expects microseconds: 90500 ms goes out as 90500000. This call is awaited, unlike
    // the skip requests, so that a refusal reaches the caller as text.
    const CallResult moved =
        call(bus.get(), id.c_str(), player_path, player_interface, "SetPosition",
             g_variant_new("(ox)", track_id.c_str(), saturating_microseconds(position_ms)), nullptr,
             mpris_seek_timeout_ms);
    if (!moved.reply) {
        return dbus_error_text(moved.error.get());
    }
    return std::nullopt;
}

} // namespace capsulon

/*
 * Puts fake media players on a private bus, each answering from a PlayerSetup that the test can
 * change while it runs. Property reads and player commands both arrive at on_call on the service's
 * thread: reads are answered from the setup, commands are logged and acknowledged but change
 * nothing. The test's thread uses change and seek, which update the setup first and then emit the
 * signal. `setup_mutex_` guards the setup and `mutex_` the two logs; code that needs both takes
 * `setup_mutex_` first.
 */
#pragma once
// Small MPRIS players on a private D-Bus bus, for tests of the media backends.
#include "private_bus.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace capsulon {

// Must declare all that on_call handles, since GLib rejects calls to methods that are not
// described here.
inline const char* const player_xml = R"(
<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="PlayPause"/>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
  </interface>
</node>)";

// An empty title, artist list or art URL and a zero length are left out of the metadata
// altogether, which lets a test act as a player that does not report them. The track id is sent
// each time and must be a valid object path.
struct PlayerSetup {
    std::string name; // after "org.mpris.MediaPlayer2."
    std::string status = "Playing";
    std::string title;
    std::vector<std::string> artists;
    // In microseconds, like the position: a track of three minutes is 180000000.
    gint64 length_us = 0;
    gint64 position_us = 0;
    std::string art_url;
    std::string track_id = "/org/mpris/MediaPlayer2/Track/7";
    std::string refuse_seek_with; // a message: SetPosition fails with it
    // Only the starting value. FakePlayer copies it into `silent_`, so editing it through change
    // has no effect; set_silent does that.
    bool silent = false;          // property reads get no answer (a stuck player)
};

// One player on its own connection, served on a thread of its own; records the method calls it
// receives.
class FakePlayer {
  public:
    // `name_` is copied before `setup` is moved from, and it is ready when bus_name() is called
    // for `service_`. Both rely on the order in which the members are declared.
    FakePlayer(const std::string& address, PlayerSetup setup)
        : name_(setup.name), setup_(std::move(setup)),
          service_(address, bus_name(),
                   [this](GDBusConnection* connection) { return register_player(connection); }) {}
    FakePlayer(const FakePlayer&) = delete;
    FakePlayer& operator=(const FakePlayer&) = delete;
    ~FakePlayer() {
        // Still null if register_player has not run. This gives back the reference taken there.
        if (connection_ != nullptr) {
            g_object_unref(connection_);
        }
    }

    // Uses the constant `name_` and not the name in the setup, so it needs no lock and an edit of
    // the setup cannot alter it.
    std::string bus_name() const { return "org.mpris.MediaPlayer2." + name_; }

    // Changes the player's values and says so with PropertiesChanged, carrying
    // the new status and metadata, or only naming them when `values_in_signal`
    // is false.
    void change(const std::function<void(PlayerSetup&)>& edit, bool values_in_signal = true) {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE_STRING_ARRAY);
        {
            // The edit and the values for the signal share one locked block, so the signal matches
            // this edit even if another follows at once. The lock is released before the signal
            // goes out.
            const std::lock_guard lock(setup_mutex_);
            // Runs with `setup_mutex_` held, so the edit must not call change or seek on the same
            // player, which would lock it a second time.
            edit(setup_);
            // Both properties are announced whatever the edit touched. A changed position is not,
            // since MPRIS reports jumps with Seeked.
            for (const char* property : {"PlaybackStatus", "Metadata"}) {
                if (values_in_signal) {
                    g_variant_builder_add(&changed, "{sv}", property,
                                          property_value(setup_, property));
                } else {
                    g_variant_builder_add(&invalidated, "s", property);
                }
            }
        }
        // One of the two lists is empty in each signal. g_variant_new ends and consumes both
        // builders.
        emit("org.freedesktop.DBus.Properties", "PropertiesChanged",
             g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, &invalidated));
    }

    // Moves the position as a seek does, and says so with Seeked.
    void seek(gint64 position_us) {
        {
            const std::lock_guard lock(setup_mutex_);
            // Stored before the signal is sent, so a client that reads Position on receiving
            // Seeked gets the new value.
            setup_.position_us = position_us;
        }
        emit("org.mpris.MediaPlayer2.Player", "Seeked", g_variant_new("(x)", position_us));
    }

    // The property reads answered so far: "GetAll", or "Get" and the property's name.
    std::vector<std::string> reads() const {
        // Returns a copy made under the lock, since the service's thread may add to the log at any
        // time.
        const std::lock_guard lock(mutex_);
        return reads_;
    }

    // A stuck player that recovers answers the reads that come from now on.
    void set_silent(bool silent) { silent_ = silent; }

    // Waits until `count` calls arrived (or gives up after a while).
    std::vector<std::string> calls(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The result is the whole log: more than `count` calls if more arrived, fewer if the 30
        // seconds ran out, so tests must check what they got.
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= count; });
        return calls_;
    }

  private:
    std::vector<guint> register_player(GDBusConnection* connection) {
        // Takes a reference of its own because emit uses the connection later, from the test's
        // thread.
        connection_ = static_cast<GDBusConnection*>(g_object_ref(connection));
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(player_xml, nullptr);
        // Without a property getter, property reads arrive as method calls too,
        // so that a silent player can leave them unanswered.
        static const GDBusInterfaceVTable vtable{&FakePlayer::on_call, nullptr, nullptr, {}};
        const guint registration =
            g_dbus_connection_register_object(connection, "/org/mpris/MediaPlayer2",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration holds its own reference to the interface description.
        g_dbus_node_info_unref(node);
        return {registration};
    }

    void answer_property_read(const std::string& method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
        // Checked before anything is logged, so a read left unanswered does not appear in reads().
        if (silent_) {
            unanswered_.hold(invocation);
            return;
        }
        // Held while record_read takes `mutex_`. No code here takes the two in the opposite order,
        // which could deadlock.
        const std::lock_guard setup_lock(setup_mutex_);
        if (method == "Get") {
            const char* property = nullptr;
            // Skips the interface name. The property string is borrowed from `parameters` and is
            // not freed.
            g_variant_get(parameters, "(&s&s)", nullptr, &property);
            record_read(method + " " + property);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(v)", property_value(setup_, property)));
            return;
        }
        // Whatever is not Get is answered as GetAll and logged by its method name alone, whereas a
        // single read is logged as, for example, "Get Position".
        record_read(method);
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE_VARDICT);
        for (const char* property : {"PlaybackStatus", "Metadata", "Position"}) {
            g_variant_builder_add(&all, "{sv}", property, property_value(setup_, property));
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
    }

    // Locks `mutex_` itself, so it must not be called with that mutex held.
    void record_read(std::string read) {
        const std::lock_guard lock(mutex_);
        reads_.push_back(std::move(read));
    }

    void emit(const char* interface, const char* signal, GVariant* parameters) {
        // No destination is given, so the signal is broadcast to every client on the bus that
        // subscribed to it. The call takes over the floating `parameters`.
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/mpris/MediaPlayer2", interface,
                                      signal, parameters, nullptr);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
        auto& player = *static_cast<FakePlayer*>(self);
        // Property reads come in under the standard Properties interface; everything after this
        // block is a player command.
        if (std::string_view(interface) == "org.freedesktop.DBus.Properties") {
            player.answer_property_read(method, parameters, invocation);
            return;
        }
        std::string call = method;
        if (call == "SetPosition") {
            const char* track = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            // A seek to five seconds on the default track is logged as "SetPosition
            // /org/mpris/MediaPlayer2/Track/7 5000000".
            call += std::string(" ") + track + " " + std::to_string(position);
        }
        {
            // Logged before the reply is sent, so a client that has its answer can count on the
            // call being in the log, even when the seek is refused.
            std::lock_guard lock(player.mutex_);
            player.calls_.push_back(call);
        }
        player.arrived_.notify_all();
        std::string refusal;
        {
            // Copies the message, so the reply is sent without the lock.
            const std::lock_guard lock(player.setup_mutex_);
            refusal = player.setup_.refuse_seek_with;
        }
        if (call.starts_with("SetPosition") && !refusal.empty()) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", refusal.c_str());
            return;
        }
        // A null result is an empty reply, which suits these methods because none has an output.
        // The stored position is not moved; a test does that with seek.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Any name but the two tested here yields the metadata. The caller must hold `setup_mutex_`,
    // and the floating value returned is taken over by the builder or tuple it is put in.
    static GVariant* property_value(const PlayerSetup& setup, const std::string& name) {
        if (name == "PlaybackStatus") {
            return g_variant_new_string(setup.status.c_str());
        }
        if (name == "Position") {
            return g_variant_new_int64(setup.position_us);
        }
        GVariantBuilder metadata;
        g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
        // MPRIS gives the track id as an object path, not as a string.
        g_variant_builder_add(&metadata, "{sv}", "mpris:trackid",
                              g_variant_new_object_path(setup.track_id.c_str()));
        if (!setup.title.empty()) {
            g_variant_builder_add(&metadata, "{sv}", "xesam:title",
                                  g_variant_new_string(setup.title.c_str()));
        }
        if (!setup.artists.empty()) {
            GVariantBuilder artists;
            g_variant_builder_init(&artists, G_VARIANT_TYPE_STRING_ARRAY);
            for (const std::string& artist : setup.artists) {
                g_variant_builder_add(&artists, "s", artist.c_str());
            }
            g_variant_builder_add(&metadata, "{sv}", "xesam:artist",
                                  g_variant_builder_end(&artists));
        }
        if (setup.length_us != 0) {
            g_variant_builder_add(&metadata, "{sv}", "mpris:length",
                                  g_variant_new_int64(setup.length_us));
        }
        if (!setup.art_url.empty()) {
            g_variant_builder_add(&metadata, "{sv}", "mpris:artUrl",
                                  g_variant_new_string(setup.art_url.c_str()));
        }
        return g_variant_builder_end(&metadata);
    }

    // Reads left unanswered, failed once the player is gone.
    class Unanswered {
      public:
        Unanswered() = default;
        Unanswered(const Unanswered&) = delete;
        Unanswered& operator=(const Unanswered&) = delete;
        // Answers each held read with an error, so that a client still waiting does not have to
        // sit out its time-out. As a member declared before `service_`, this object is destroyed
        // after it.
        ~Unanswered() {
            for (GDBusMethodInvocation* invocation : held_) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.Failed", "player gone");
            }
        }
        // Takes over the invocation, which stays alive until it is replied to in the destructor.
        void hold(GDBusMethodInvocation* invocation) {
            const std::lock_guard lock(mutex_);
            held_.push_back(invocation);
        }

      private:
        std::mutex mutex_;
        std::vector<GDBusMethodInvocation*> held_;
    };

    const std::string name_;
    std::mutex setup_mutex_; // the tests change the values while the service reads them
    PlayerSetup setup_;
    // Declared after `setup_` because it is initialised from it. Atomic, since the test's thread
    // switches it while the service's thread checks it.
    std::atomic<bool> silent_{setup_.silent};
    GDBusConnection* connection_ = nullptr; // set once, on the service's thread, before serving
    Unanswered unanswered_;
    // Guards `calls_` and `reads_`; mutable so that the const reads() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> calls_;
    std::vector<std::string> reads_;
    // Last: serves calls only while the members above exist.
    ServedBusName service_;
};

// Covers what most tests vary; the other fields keep their defaults, so there is no artist, length
// or art URL until the caller sets one.
inline PlayerSetup player_setup(std::string name, std::string title,
                                std::string status = "Playing") {
    PlayerSetup setup;
    setup.name = std::move(name);
    setup.title = std::move(title);
    setup.status = std::move(status);
    return setup;
}

} // namespace capsulon

#pragma once
// Small MPRIS players on a private D-Bus bus, for tests of the media backends.
#include "private_bus.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace capsulon {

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

struct PlayerSetup {
    std::string name; // after "org.mpris.MediaPlayer2."
    std::string status = "Playing";
    std::string title;
    std::vector<std::string> artists;
    gint64 length_us = 0;
    gint64 position_us = 0;
    std::string art_url;
    std::string track_id = "/org/mpris/MediaPlayer2/Track/7";
    std::string refuse_seek_with; // a message: SetPosition fails with it
};

// One player on its own connection, served on a thread of its own; records the method calls it
// receives.
class FakePlayer {
  public:
    FakePlayer(const std::string& address, PlayerSetup setup)
        : setup_(std::move(setup)),
          service_(address, bus_name(),
                   [this](GDBusConnection* connection) { return register_player(connection); }) {}
    FakePlayer(const FakePlayer&) = delete;
    FakePlayer& operator=(const FakePlayer&) = delete;

    std::string bus_name() const { return "org.mpris.MediaPlayer2." + setup_.name; }

    // Waits until `count` calls arrived (or gives up after a while).
    std::vector<std::string> calls(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
        return calls_;
    }

  private:
    std::vector<guint> register_player(GDBusConnection* connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(player_xml, nullptr);
        static const GDBusInterfaceVTable vtable{
            &FakePlayer::on_call, &FakePlayer::on_get, nullptr, {}};
        const guint registration =
            g_dbus_connection_register_object(connection, "/org/mpris/MediaPlayer2",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        return {registration};
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
        auto& player = *static_cast<FakePlayer*>(self);
        std::string call = method;
        if (call == "SetPosition") {
            const char* track = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            call += std::string(" ") + track + " " + std::to_string(position);
        }
        {
            std::lock_guard lock(player.mutex_);
            player.calls_.push_back(call);
        }
        player.arrived_.notify_all();
        if (call.starts_with("SetPosition") && !player.setup_.refuse_seek_with.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation,
                                                       "org.freedesktop.DBus.Error.Failed",
                                                       player.setup_.refuse_seek_with.c_str());
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError**, gpointer self) {
        const PlayerSetup& setup = static_cast<FakePlayer*>(self)->setup_;
        const std::string name = property;
        if (name == "PlaybackStatus") {
            return g_variant_new_string(setup.status.c_str());
        }
        if (name == "Position") {
            return g_variant_new_int64(setup.position_us);
        }
        GVariantBuilder metadata;
        g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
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

    PlayerSetup setup_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> calls_;
    // Last: serves calls only while the members above exist.
    ServedBusName service_;
};

inline PlayerSetup player_setup(std::string name, std::string title,
                                std::string status = "Playing") {
    PlayerSetup setup;
    setup.name = std::move(name);
    setup.title = std::move(title);
    setup.status = std::move(status);
    return setup;
}

} // namespace capsulon

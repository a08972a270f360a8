#pragma once
// Small MPRIS players on a private D-Bus bus, for tests of the media backends.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>
#include <string>
#include <thread>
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

class PrivateBus {
  public:
    PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
    ~PrivateBus() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    std::string address() const { return g_test_dbus_get_bus_address(bus_); }

  private:
    GTestDBus* bus_;
};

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

// One player on its own connection, served by a main loop on its own thread;
// records the method calls it receives.
class FakePlayer {
  public:
    FakePlayer(const std::string& address, PlayerSetup setup) : setup_(std::move(setup)) {
        std::promise<void> ready;
        thread_ = std::thread([this, address, &ready] { serve(address, ready); });
        ready.get_future().get();
    }
    ~FakePlayer() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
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
    void serve(const std::string& address, std::promise<void>& ready) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(player_xml, nullptr);
        static const GDBusInterfaceVTable vtable{
            &FakePlayer::on_call, &FakePlayer::on_get, nullptr, {}};
        const guint registration =
            g_dbus_connection_register_object(connection, "/org/mpris/MediaPlayer2",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", bus_name().c_str(), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned != nullptr) {
            g_variant_unref(owned);
        }
        ready.set_value();
        g_main_loop_run(loop_);
        g_dbus_connection_unregister_object(connection, registration);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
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
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> calls_;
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

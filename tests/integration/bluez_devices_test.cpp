// The BlueZ backend against a small fake BlueZ on a private bus of its own.
#include "fakes/temp_folder.h"
#include "platform/linux/bluez_devices.h"
#include "private_bus.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

namespace capsulon {
namespace {

using Names = std::set<std::string>;

// The reply type nests three maps: object path to interfaces, interface name to properties, and
// property name to a variant.
const char* const object_manager_xml = R"(
<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects">
      <arg name="objects" type="a{oa{sa{sv}}}" direction="out"/>
    </method>
  </interface>
</node>)";

// One org.bluez.Device1 object in the fake's reply; `path` must be a valid D-Bus object path.
struct FakeDevice {
    std::string path;
    std::string alias;
    bool connected;
};

// Owns "org.bluez" and answers GetManagedObjects from its device list, or with
// an error when told to; runs its own main loop on a thread.
class FakeBluez {
  public:
    // The callback gives the bus name's service the ids of the objects that it registers on the
    // connection.
    explicit FakeBluez(const std::string& address)
        : service_(address, "org.bluez",
                   [this](GDBusConnection* connection) { return register_manager(connection); }) {}
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

    // Replaces the whole list and sends no signal, so a client sees the change only when it asks
    // again. The lock is needed because the answers are built on the service's thread.
    void set_devices(std::vector<FakeDevice> devices) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
    }
    // From now on each call is answered with this error, whatever the device list holds.
    void fail_with(std::string error_name) {
        std::lock_guard lock(mutex_);
        error_name_ = std::move(error_name);
    }

  private:
    std::vector<guint> register_manager(GDBusConnection* connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object_manager_xml, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeBluez::on_call, nullptr, nullptr, {}};
        // `this` becomes the user data that on_call casts back.
        const guint registration = g_dbus_connection_register_object(
            connection, "/", node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description, so the parsed
        // node can go at once.
        g_dbus_node_info_unref(node);
        return {registration};
    }

    // Does not look at the method name, since the registered interface has just one method.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<FakeBluez*>(self)->answer(invocation);
    }

    void answer(GDBusMethodInvocation* invocation) {
        // Held until the reply is built, so a list set meanwhile is used either whole or not at
        // all.
        std::lock_guard lock(mutex_);
        if (!error_name_.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation, error_name_.c_str(),
                                                       "refused by the test");
            return;
        }
        GVariantBuilder objects;
        g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
        // The adapter, which is no device.
        g_variant_builder_add_parsed(&objects, "{%o, {'org.bluez.Adapter1': {'Alias': <'hci0'>}}}",
                                     "/org/bluez/hci0");
        for (const FakeDevice& device : devices_) {
            // The empty Properties dictionary carries an explicit type because it has no element
            // to infer one from. 'Name' differs from 'Alias' on purpose: a backend that read the
            // wrong property would report "ignored".
            g_variant_builder_add_parsed(
                &objects,
                "{%o, {'org.freedesktop.DBus.Properties': @a{sv} {}, 'org.bluez.Device1': "
                "{'Alias': <%s>, 'Name': <'ignored'>, 'Connected': <%b>}}}",
                device.path.c_str(), device.alias.c_str(), device.connected ? TRUE : FALSE);
        }
        // A D-Bus reply body is a tuple, hence the outer parentheses. Building it also ends and
        // consumes `objects`.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(a{oa{sa{sv}}})", &objects));
    }

    std::mutex mutex_;
    std::vector<FakeDevice> devices_;
    std::string error_name_;
    // Last: answers only while the members above exist.
    ServedBusName service_;
};

class BluezDevicesTest : public ::testing::Test {
  protected:
    // Each test has its own bus. As a fixture member it outlives the fake and the backend, which
    // are locals of the test body.
    PrivateBus bus;
};

// Of the four devices two names remain: the keyboard is not connected, the third alias loses its
// surrounding blanks, and the fourth is empty after trimming and so is left out.
TEST_F(BluezDevicesTest, NamesTheConnectedDevicesByTheirTrimmedAliases) {
    FakeBluez bluez(bus.address());
    bluez.set_devices({{"/org/bluez/hci0/dev_01", "WH-1000XM4", true},
                       {"/org/bluez/hci0/dev_02", "Keyboard", false},
                       {"/org/bluez/hci0/dev_03", "  小米手环 \t", true},
                       {"/org/bluez/hci0/dev_04", "   ", true}});
    BluezDevices devices(bus.address());
    EXPECT_EQ(devices.connected_names(), (Names{"WH-1000XM4", "小米手环"}));

    // The same backend object is asked again. The old names must vanish and the keyboard, now
    // connected, must appear, so neither may come from an earlier reply.
    bluez.set_devices({{"/org/bluez/hci0/dev_02", "Keyboard", true}});
    EXPECT_EQ(devices.connected_names(), Names{"Keyboard"});
}

// With no owner of org.bluez the result is an empty set, not nullopt: nothing is connected, which
// differs from a state that could not be read.
TEST_F(BluezDevicesTest, NoBluezOnTheBusIsAnEmptyList) {
    BluezDevices devices(bus.address());
    EXPECT_EQ(devices.connected_names(), Names{});
}

TEST_F(BluezDevicesTest, AnErrorReplyCannotBeRead) {
    FakeBluez bluez(bus.address());
    // A device is set as well, so that an ignored error would show up as a name.
    bluez.set_devices({{"/org/bluez/hci0/dev_01", "Headset", true}});
    bluez.fail_with("org.freedesktop.DBus.Error.AccessDenied");
    BluezDevices devices(bus.address());
    EXPECT_EQ(devices.connected_names(), std::nullopt);
}

// Needs no private bus, so it does without the fixture. The socket path lies in a new, empty
// folder, so nothing can be listening there.
TEST(BluezDevicesNoBus, AnUnreachableBusCannotBeRead) {
    const TempFolder folder;
    const std::string address = "unix:path=" + (folder.path() / "no-such-bus").string();
    BluezDevices devices(address);
    EXPECT_EQ(devices.connected_names(), std::nullopt);
}

} // namespace
} // namespace capsulon

// The GeoClue backend against a small fake GeoClue on a private bus of its own.
#include "fakes/temp_folder.h"
#include "platform/linux/geoclue_locator.h"
#include "private_bus.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

// register_objects picks these interfaces by position: 0 is the manager, 1 the client, 2 the
// location. Reordering them would put the wrong interface on a path. GDBus checks calls and
// property writes against these signatures first, so the handlers below do not check types.
const char* const geoclue_xml = R"(
<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="Location" type="o" access="read"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
  </interface>
</node>)";

constexpr const char* client_path = "/org/freedesktop/GeoClue2/Client/1";
constexpr const char* location_path = "/org/freedesktop/GeoClue2/Client/1/Location/1";

// Owns "org.freedesktop.GeoClue2" with one client. Like the real service it
// refuses to start a client without a desktop id; once started, the client
// has a location when the test gave one.
class FakeGeoClue {
  public:
    // fix_ is set before service_ because members are initialised in the order of their
    // declaration, and service_ is handed a callback that uses this object.
    explicit FakeGeoClue(const std::string& address, std::optional<std::pair<double, double>> fix)
        : fix_(fix),
          service_(address, "org.freedesktop.GeoClue2",
                   [this](GDBusConnection* connection) { return register_objects(connection); }) {}
    FakeGeoClue(const FakeGeoClue&) = delete;
    FakeGeoClue& operator=(const FakeGeoClue&) = delete;

    // What the client under test has done so far. Refused starts are not counted in starts.
    struct Seen {
        std::string desktop_id;
        guint32 accuracy = 0;
        int starts = 0;
        int stops = 0;
    };
    // Returns a copy taken under the lock, so a test compares one consistent state.
    Seen seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::vector<guint> register_objects(GDBusConnection* connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(geoclue_xml, nullptr);
        // One table serves all three objects. The handlers tell them apart by member name alone,
        // which works as long as no name appears in two interfaces.
        static const GDBusInterfaceVTable vtable{
            &FakeGeoClue::on_call, &FakeGeoClue::on_get, &FakeGeoClue::on_set, {}};
        const guint manager =
            g_dbus_connection_register_object(connection, "/org/freedesktop/GeoClue2/Manager",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        const guint client = g_dbus_connection_register_object(
            connection, client_path, node->interfaces[1], &vtable, this, nullptr, nullptr);
        const guint location = g_dbus_connection_register_object(
            connection, location_path, node->interfaces[2], &vtable, this, nullptr, nullptr);
        // Each registration holds its own reference to its interface description, so the parsed
        // node can go now.
        g_dbus_node_info_unref(node);
        return {manager, client, location};
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer self) {
        static_cast<FakeGeoClue*>(self)->answer(method, invocation);
    }
    // The new GVariant is floating; GDBus takes it over, so it is not released here.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError**, gpointer self) {
        return static_cast<FakeGeoClue*>(self)->property(property);
    }
    static gboolean on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* property, GVariant* value, GError**, gpointer self) {
        static_cast<FakeGeoClue*>(self)->store(property, value);
        // TRUE makes GDBus answer the write with success.
        return TRUE;
    }

    // Each branch must answer the invocation exactly once; an unanswered call would leave the
    // caller waiting until its timeout.
    void answer(const std::string& method, GDBusMethodInvocation* invocation) {
        std::lock_guard lock(mutex_);
        if (method == "GetClient") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", client_path));
        } else if (method == "Start" && seen_.desktop_id.empty()) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.AccessDenied", "no desktop id");
        } else {
            // GetClient is handled above, so Stop is the only other method that geoclue_xml lets
            // through. Both get an empty reply.
            ++(method == "Start" ? seen_.starts : seen_.stops);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GVariant* property(const std::string& name) {
        std::lock_guard lock(mutex_);
        if (name == "Location") {
            // Before a start, or without a fix, the path is "/", since a D-Bus object path cannot
            // be empty. No signal is sent here when the value changes.
            return g_variant_new_object_path(seen_.starts > 0 && fix_ ? location_path : "/");
        }
        if (name == "DesktopId") {
            return g_variant_new_string(seen_.desktop_id.c_str());
        }
        if (name == "RequestedAccuracyLevel") {
            return g_variant_new_uint32(seen_.accuracy);
        }
        return g_variant_new_double(name == "Latitude" ? fix_->first : fix_->second);
    }

    void store(const std::string& name, GVariant* value) {
        std::lock_guard lock(mutex_);
        if (name == "DesktopId") {
            // The string belongs to the variant, so it is copied into seen_.
            seen_.desktop_id = g_variant_get_string(value, nullptr);
        } else {
            seen_.accuracy = g_variant_get_uint32(value);
        }
    }

    // Guards seen_ between the bus callbacks and the test that reads it.
    mutable std::mutex mutex_;
    std::optional<std::pair<double, double>> fix_;
    Seen seen_;
    // Last: answers only while the members above exist.
    ServedBusName service_;
};

class GeoClueLocatorTest : public ::testing::Test {
  protected:
    // Outlives the fake and the locator, which are locals of each test body and so leave the bus
    // first.
    PrivateBus bus;
};

TEST_F(GeoClueLocatorTest, AFixFromTheServiceIsThePosition) {
    FakeGeoClue geoclue(bus.address(), std::pair{39.9042, 116.4074});
    GeoClueLocator locator(bus.address());
    // Exact comparison works because D-Bus carries a double unrounded: 39.9042 arrives as the same
    // value.
    EXPECT_EQ(locator.locate(), (GeoPosition{39.9042, 116.4074}));
    // Read after locate() has returned, so the stop must have reached the fake by then.
    const auto seen = geoclue.seen();
    EXPECT_EQ(seen.desktop_id, "capsulon");
    EXPECT_EQ(seen.accuracy, 4u);
    EXPECT_EQ(seen.starts, 1);
    // The client is stopped again, so the service can switch its sources off.
    EXPECT_EQ(seen.stops, 1);
}

// The start succeeds but Location stays "/", so the locator has to give up by itself. The 300 ms
// limit keeps the test short, and the client must be stopped on this path too.
TEST_F(GeoClueLocatorTest, NoFixInTimeIsNoPosition) {
    FakeGeoClue geoclue(bus.address(), std::nullopt);
    GeoClueLocator locator(bus.address(), 300ms);
    EXPECT_EQ(locator.locate(), std::nullopt);
    EXPECT_EQ(geoclue.seen().stops, 1);
}

// The bus is running, but without a FakeGeoClue nobody owns the service name.
TEST_F(GeoClueLocatorTest, NoServiceOnTheBusIsNoPosition) {
    GeoClueLocator locator(bus.address());
    EXPECT_EQ(locator.locate(), std::nullopt);
}

// Uses no fixture, as no bus is wanted: the socket path lies in a temporary folder where nothing
// creates it.
TEST(GeoClueLocatorNoBus, AnUnreachableBusIsNoPosition) {
    const TempFolder folder;
    GeoClueLocator locator("unix:path=" + (folder.path() / "no-such-bus").string());
    EXPECT_EQ(locator.locate(), std::nullopt);
}

} // namespace
} // namespace capsulon

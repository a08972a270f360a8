/*
 * Looks up one position from GeoClue over D-Bus with blocking calls. locate() gets a client object
 * from the manager, sets its properties, starts it and polls until it names a location object,
 * then reads the coordinates from that object. The helpers free the error details and report
 * failure as null, false or an empty optional, which locate() turns into an empty result, except
 * for the accuracy request, whose outcome is not checked.
 */
#include "platform/linux/geoclue_locator.h"

#include <gio/gio.h>

#include <memory>
#include <thread>
#include <utility>

namespace capsulon {
namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* client_interface = "org.freedesktop.GeoClue2.Client";
constexpr const char* location_interface = "org.freedesktop.GeoClue2.Location";
// Applies to each call, not to the whole lookup. The deadline in locate() is tested only between
// polls, so a slow service can keep the caller well beyond `wait_`.
constexpr int call_timeout_ms = 5000;
// GeoClue's accuracy level "city": enough for the weather, and the level a
// desktop grants most readily.
constexpr guint32 accuracy_city = 4;
// With a wait of 1000 ms this allows at most eleven reads: one at once and ten after a pause.
constexpr std::chrono::milliseconds poll_interval{100};

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using OwnedConnection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using OwnedError = std::unique_ptr<GError, ErrorFree>;
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// An empty address means the shared system bus, where the result is one reference among possibly
// several. Another address opens a connection of its own, and the message bus flag makes GIO
// register it with the bus.
OwnedConnection open_bus(const std::string& address) {
    GError* raw_error = nullptr;
    GDBusConnection* opened =
        address.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error)
            : g_dbus_connection_new_for_address_sync(
                  address.c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &raw_error);
    const OwnedError error(raw_error);
    return OwnedConnection(opened);
}

// One method call to GeoClue; null on any error. Takes the floating `args`.
OwnedVariant call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                  GVariant* args, const GVariantType* reply_type) {
    // A given `reply_type` makes GIO fail the call when the reply has another shape, so callers
    // can unpack it without checking. With null, any reply is accepted, and even an empty one is a
    // non-null tuple, which is how success is told from failure.
    GError* raw_error = nullptr;
    OwnedVariant reply(g_dbus_connection_call_sync(bus, service, path, interface, method, args,
                                                   reply_type, G_DBUS_CALL_FLAGS_NONE,
                                                   call_timeout_ms, nullptr, &raw_error));
    const OwnedError error(raw_error);
    return reply;
}

// Writes to the client interface only. The "v" in the format takes over a floating `value`, so the
// caller has nothing to free.
bool set_property(GDBusConnection* bus, const char* path, const char* name, GVariant* value) {
    return call(bus, path, "org.freedesktop.DBus.Properties", "Set",
                g_variant_new("(ssv)", client_interface, name, value), nullptr) != nullptr;
}

OwnedVariant get_property(GDBusConnection* bus, const char* path, const char* interface,
                          const char* name) {
    OwnedVariant reply = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"));
    if (!reply) {
        return nullptr;
    }
    // The reply is a tuple holding a variant that holds the value, so two layers come off. Each
    // step returns a reference of its own, and the outer layers can be released on return.
    OwnedVariant boxed(g_variant_get_child_value(reply.get(), 0));
    return OwnedVariant(g_variant_get_variant(boxed.get()));
}

std::optional<double> get_double(GDBusConnection* bus, const char* path, const char* name) {
    const OwnedVariant value = get_property(bus, path, location_interface, name);
    // The "(v)" check says nothing about what is inside the variant, so the type is tested before
    // the typed getter is used.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) {
        return std::nullopt;
    }
    return g_variant_get_double(value.get());
}

// The client's Location object once it has one ("/" until the first fix).
std::optional<std::string> location_path(GDBusConnection* bus, const char* client) {
    const OwnedVariant value = get_property(bus, client, client_interface, "Location");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
        return std::nullopt;
    }
    std::string path = g_variant_get_string(value.get(), nullptr);
    if (path == "/") {
        return std::nullopt;
    }
    return path;
}

// Stops the client when the lookup ends, however it ends.
class StartedClient {
  public:
    StartedClient(GDBusConnection* bus, std::string path) : bus_(bus), path_(std::move(path)) {}
    // Blocks until the service answers or the call times out; the outcome is ignored, as nothing
    // is left to undo.
    ~StartedClient() { call(bus_, path_.c_str(), client_interface, "Stop", nullptr, nullptr); }
    StartedClient(const StartedClient&) = delete;
    StartedClient& operator=(const StartedClient&) = delete;

  private:
    // Borrowed: the connection must outlive this object.
    GDBusConnection* bus_;
    std::string path_;
};

} // namespace

GeoClueLocator::GeoClueLocator(std::string bus_address, std::chrono::milliseconds wait)
    : bus_address_(std::move(bus_address)), wait_(wait) {}

std::optional<GeoPosition> GeoClueLocator::locate() {
    const OwnedConnection bus = open_bus(bus_address_);
    if (!bus) {
        return std::nullopt;
    }
    const OwnedVariant client_reply =
        call(bus.get(), "/org/freedesktop/GeoClue2/Manager", "org.freedesktop.GeoClue2.Manager",
             "GetClient", nullptr, G_VARIANT_TYPE("(o)"));
    if (!client_reply) {
        return std::nullopt;
    }
    // "&o" lends a pointer into client_reply, so the path is copied into a string.
    const char* client_path = nullptr;
    g_variant_get(client_reply.get(), "(&o)", &client_path);
    const std::string client(client_path);

    // GeoClue refuses to start a client that does not say which program it is.
    if (!set_property(bus.get(), client.c_str(), "DesktopId", g_variant_new_string("capsulon"))) {
        return std::nullopt;
    }
    set_property(bus.get(), client.c_str(), "RequestedAccuracyLevel",
                 g_variant_new_uint32(accuracy_city));
    if (!call(bus.get(), client.c_str(), client_interface, "Start", nullptr, nullptr)) {
        return std::nullopt;
    }
    // Created only once Start has succeeded, so the earlier returns send no Stop. Being declared
    // after `bus`, it is destroyed first, and Stop still has its connection.
    const StartedClient started(bus.get(), client);

    // A steady clock keeps the wait unaffected by changes to the system time. The first read comes
    // before the loop, so even a wait of zero asks once.
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    std::optional<std::string> location = location_path(bus.get(), client.c_str());
    while (!location && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(poll_interval);
        location = location_path(bus.get(), client.c_str());
    }
    if (!location) {
        return std::nullopt;
    }
    const auto latitude = get_double(bus.get(), location->c_str(), "Latitude");
    const auto longitude = get_double(bus.get(), location->c_str(), "Longitude");
    // Half a position is no use: both coordinates must be read.
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    return GeoPosition{*latitude, *longitude};
}

} // namespace capsulon

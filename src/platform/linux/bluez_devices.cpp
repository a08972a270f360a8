/*
 * Asks BlueZ for all its objects in one D-Bus call and collects the names of the connected devices
 * from the reply. The bus connection is opened on first use, kept between calls and replaced once
 * it is found closed. One mutex covers the whole query, so a second caller waits until the first
 * has its answer or its timeout.
 */
#include "platform/linux/bluez_devices.h"

#include <utility>

namespace capsulon {
namespace {

// The deleters here are not run for null pointers, so an unset error or a missing reply needs no
// check before it is wrapped.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// Unicode white space off both ends.
std::string trimmed(const char* text) {
    const char* start = text;
    while (*start != '\0' && g_unichar_isspace(g_utf8_get_char(start))) {
        start = g_utf8_next_char(start);
    }
    const char* end = start;
    // The end moves past each character that is not white space, so inner spaces stay: "  My Mouse
    // " gives "My Mouse". Text of white space alone leaves both ends equal and gives an empty
    // string. The text must be valid UTF-8, which GVariant strings are.
    for (const char* at = start; *at != '\0'; at = g_utf8_next_char(at)) {
        if (!g_unichar_isspace(g_utf8_get_char(at))) {
            end = g_utf8_next_char(at);
        }
    }
    return std::string(start, end);
}

// Tells a bus without BlueZ, which is an answer of no devices, from a failed query. A null error
// matches neither code.
bool bluez_is_absent(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The alias of one object's Device1 interface, when it says Connected.
std::optional<std::string> connected_alias(GVariant* interfaces) {
    OwnedVariant device(
        g_variant_lookup_value(interfaces, "org.bluez.Device1", G_VARIANT_TYPE_VARDICT));
    if (!device) {
        return std::nullopt;
    }
    gboolean connected = FALSE;
    const char* alias = nullptr;
    // A property that is missing or of another type counts as not connected. The alias is borrowed
    // from the device's data, so it is copied by the trimming before that data is released.
    if (!g_variant_lookup(device.get(), "Connected", "b", &connected) || !connected ||
        !g_variant_lookup(device.get(), "Alias", "&s", &alias)) {
        return std::nullopt;
    }
    return trimmed(alias);
}

} // namespace

BluezDevices::BluezDevices(std::string bus_address) : bus_address_(std::move(bus_address)) {}

// Call with the mutex held. The pointer returned is still owned by the member; null means the bus
// could not be reached, and the next call tries again.
GDBusConnection* BluezDevices::connection() {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
        return connection_.get();
    }
    connection_.reset();
    GError* raw_error = nullptr;
    GDBusConnection* opened =
        bus_address_.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error)
            : g_dbus_connection_new_for_address_sync(
                  bus_address_.c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &raw_error);
    const OwnedError error(raw_error);
    connection_.reset(opened);
    return connection_.get();
}

std::optional<std::set<std::string>> BluezDevices::connected_names() {
    const std::lock_guard lock(mutex_);
    GDBusConnection* bus = connection();
    if (bus == nullptr) {
        return std::nullopt;
    }
    GError* raw_error = nullptr;
    // The reply type is checked by GDBus: a reply of another shape arrives as an error, so the
    // walk below can rely on the format.
    OwnedVariant reply(g_dbus_connection_call_sync(
        bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
        G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE, bluez_call_timeout_ms, nullptr,
        &raw_error));
    const OwnedError error(raw_error);
    if (!reply) {
        if (bluez_is_absent(error.get())) {
            return std::set<std::string>{};
        }
        return std::nullopt;
    }

    std::set<std::string> names;
    OwnedVariant objects(g_variant_get_child_value(reply.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, objects.get());
    const char* path = nullptr;
    GVariant* raw_interfaces = nullptr;
    // The path is borrowed, but each interfaces value comes with a reference of its own, which has
    // to be released on every round. Devices with the same alias end up as one name in the set.
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &raw_interfaces)) {
        const OwnedVariant interfaces(raw_interfaces);
        if (auto alias = connected_alias(interfaces.get()); alias && !alias->empty()) {
            names.insert(std::move(*alias));
        }
    }
    return names;
}

} // namespace capsulon

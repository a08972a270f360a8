/*
 * Starts a throwaway D-Bus daemon through GTestDBus and serves fake services on it, each with a
 * connection, main context and thread of its own. The ServedBusName constructor starts the thread
 * and blocks on a promise that serve fulfils once it has registered the objects and requested the
 * name. The destructor ends the loop, and serve then takes its setup down on the same thread.
 * context_ and loop_ are written before the promise is set, so the destructor can read them
 * without a lock.
 */
#include "private_bus.h"

namespace capsulon {

PrivateBus::PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(bus_);
}

PrivateBus::~PrivateBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
}

std::string PrivateBus::address() const {
    return g_test_dbus_get_bus_address(bus_);
}

ServedBusName::ServedBusName(const std::string& address, const std::string& name,
                             RegisterObjects register_objects) {
    std::promise<void> ready;
    thread_ = std::thread([this, address, name, &register_objects, &ready] {
        serve(address, name, register_objects, ready);
    });
    ready.get_future().get();
}

ServedBusName::~ServedBusName() {
    // The quit is queued on the loop's own context rather than called here. If the loop has not
    // begun to run yet, the queued source waits for it, whereas a direct quit would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
}

void ServedBusName::serve(const std::string& address, const std::string& name,
                          const RegisterObjects& register_objects, std::promise<void>& ready) {
    context_ = g_main_context_new();
    // Must come before the objects are registered: GDBus delivers their method calls to the
    // context that is thread-default at registration.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    const std::vector<guint> registrations = register_objects(connection);
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (owned != nullptr) {
        g_variant_unref(owned);
    }
    // register_objects belongs to the waiting constructor: unused from here on.
    ready.set_value();
    g_main_loop_run(loop_);
    for (const guint registration : registrations) {
        g_dbus_connection_unregister_object(connection, registration);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

} // namespace capsulon

#pragma once
// Connected Bluetooth devices from BlueZ over D-Bus.
#include "platform/network_state.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>

namespace capsulon {

inline constexpr int bluez_call_timeout_ms = 5000;

class BluezDevices final : public BluetoothDevices {
  public:
    // An empty address means the system bus, where BlueZ lives; tests pass the
    // address of a private bus.
    explicit BluezDevices(std::string bus_address = {});

    // The aliases of BlueZ's devices whose Connected property is true, trimmed,
    // empty ones left out. No BlueZ on the bus: no devices. Any other failure
    // (no bus, a refused or broken reply): nullopt.
    std::optional<std::set<std::string>> connected_names() override;

  private:
    struct ConnectionUnref {
        void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
    };
    using Connection = std::unique_ptr<GDBusConnection, ConnectionUnref>;

    GDBusConnection* connection();

    std::string bus_address_;
    std::mutex mutex_;
    Connection connection_;
};

} // namespace capsulon

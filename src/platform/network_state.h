#pragma once
#include <set>
#include <optional>
#include <string>

namespace capsulon {

// Whether the computer has a usable network connection. Called from the
// connectivity watcher's thread only.
struct NetworkState {
    virtual ~NetworkState() = default;
    virtual bool connected() = 0;
};

// The Bluetooth devices connected right now, by their display names.
struct BluetoothDevices {
    virtual ~BluetoothDevices() = default;
    // Nullopt when the list cannot be read; a machine without Bluetooth has an
    // empty list, which is a successful read.
    virtual std::optional<std::set<std::string>> connected_names() = 0;
};

} // namespace capsulon

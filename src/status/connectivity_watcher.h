#pragma once
// The network and Bluetooth watcher: notices when the network is lost or comes
// back and when Bluetooth devices come or go.
#include "platform/clock.h"
#include "platform/network_state.h"
#include "window/notice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace capsulon {

inline constexpr Clock::Duration connectivity_first_delay = std::chrono::seconds(2);
inline constexpr Clock::Duration connectivity_interval = std::chrono::seconds(8);
// Offline readings in a row before the loss is reported.
inline constexpr std::uint32_t offline_readings_before_notice = 3;

inline constexpr std::string_view network_lost_text = "网络已断开";
inline constexpr std::string_view network_back_text = "网络已连接";

std::string bluetooth_connected_text(std::string_view device);
std::string bluetooth_disconnected_text(std::string_view device);

// What the watcher remembers between passes.
struct ConnectivityState {
    bool online = true;
    std::uint32_t failures = 0;
    // Nullopt until a device list could be read: the first good list is taken
    // as it is, without notices.
    std::optional<std::set<std::string>> known_devices;
};

// Shows one notice and returns when it has ended.
using ShowNotice = std::function<void(const std::string& text)>;

struct ConnectivityDeps {
    NetworkState& network;
    BluetoothDevices& bluetooth;
    ShowNotice show;
};

// Runs notices through the notice sequence.
ShowNotice notice_shower(const NoticeDeps& notice);

// The first readings; they show nothing.
ConnectivityState connectivity_first_reading(const ConnectivityDeps& deps);

// One pass: the network, then the connected devices, then the removed devices,
// at most one notice of each, each shown to its end before the next step.
// A device list that cannot be read skips the Bluetooth part and keeps the
// known devices.
void connectivity_tick(const ConnectivityDeps& deps, ConnectivityState& state);

// First readings 2 s after the start, then a pass 8 s after the end of each,
// until `stop` is requested.
void run_connectivity_watcher(const ConnectivityDeps& deps, Clock& clock, std::stop_token stop);

} // namespace capsulon

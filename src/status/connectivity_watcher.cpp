/*
 * Polls the network and the Bluetooth device list and shows a notice when either differs from the
 * remembered state. A silent first reading sets the baseline, and each later pass compares with it
 * and updates it. A network loss must repeat over several readings before it is reported, while a
 * return is reported at once.
 */
#include "status/connectivity_watcher.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

// While `online` is true, offline readings 1 and 2 stay silent and the third shows the loss. A
// connected reading in between resets the count, so a short drop shows nothing in either
// direction.
void read_network(const ConnectivityDeps& deps, ConnectivityState& state) {
    if (deps.network.connected()) {
        state.failures = 0;
        if (!state.online) {
            deps.show(std::string(network_back_text));
        }
        state.online = true;
        return;
    }
    // Stops at the maximum instead of wrapping round to 0.
    if (state.failures < std::numeric_limits<std::uint32_t>::max()) {
        ++state.failures;
    }
    if (state.online && state.failures >= offline_readings_before_notice) {
        deps.show(std::string(network_lost_text));
        state.online = false;
    }
}

// The names of `from` that `other` lacks.
std::vector<std::string> missing_from(const std::set<std::string>& from,
                                      const std::set<std::string>& other) {
    std::vector<std::string> names;
    // `set_difference` needs both ranges sorted, which `std::set` guarantees; the result is sorted
    // too, so `front()` is the lowest name.
    std::set_difference(from.begin(), from.end(), other.begin(), other.end(),
                        std::back_inserter(names));
    return names;
}

void read_bluetooth(const ConnectivityDeps& deps, ConnectivityState& state) {
    std::optional<std::set<std::string>> current = deps.bluetooth.connected_names();
    if (!current) {
        return;
    }
    // With {A, B} known and {B, C} current, C is shown as connected and A as disconnected.
    if (state.known_devices) {
        // Many devices at once still make one notice each way: the first name.
        if (const auto came = missing_from(*current, *state.known_devices); !came.empty()) {
            deps.show(bluetooth_connected_text(came.front()));
        }
        if (const auto went = missing_from(*state.known_devices, *current); !went.empty()) {
            deps.show(bluetooth_disconnected_text(went.front()));
        }
    }
    state.known_devices = std::move(current);
}

} // namespace

std::string bluetooth_connected_text(std::string_view device) {
    return "蓝牙已连接: " + std::string(device);
}

std::string bluetooth_disconnected_text(std::string_view device) {
    return "蓝牙已断开: " + std::string(device);
}

ShowNotice notice_shower(const NoticeDeps& notice) {
    // The lambda holds its own copy of `notice`, so the argument need not outlive this call.
    return [notice](const std::string& text) { show_notice(notice, text); };
}

ConnectivityState connectivity_first_reading(const ConnectivityDeps& deps) {
    ConnectivityState state;
    // A start without network sets `online` to false, so no loss is shown, but the first connected
    // reading shows the return.
    state.online = deps.network.connected();
    state.known_devices = deps.bluetooth.connected_names();
    return state;
}

void connectivity_tick(const ConnectivityDeps& deps, ConnectivityState& state) {
    read_network(deps, state);
    read_bluetooth(deps, state);
}

void run_connectivity_watcher(const ConnectivityDeps& deps, Clock& clock, std::stop_token stop) {
    clock.sleep_for(connectivity_first_delay);
    // `stop` is checked after each sleep, so a request made meanwhile ends the run before another
    // reading.
    if (stop.stop_requested()) {
        return;
    }
    ConnectivityState state = connectivity_first_reading(deps);
    for (;;) {
        clock.sleep_for(connectivity_interval);
        if (stop.stop_requested()) {
            return;
        }
        connectivity_tick(deps, state);
    }
}

} // namespace capsulon

/*
 * Reports whether a network is available by asking GIO's process-wide monitor at each call.
 */
#include "platform/linux/network_state_gio.h"

namespace capsulon {

GioNetworkState::GioNetworkState() : monitor_(g_network_monitor_get_default()) {}

bool GioNetworkState::connected() {
    return monitor_ != nullptr && g_network_monitor_get_network_available(monitor_) != FALSE;
}

} // namespace capsulon

#pragma once
// The network state from GIO's network monitor.
#include "platform/network_state.h"

#include <gio/gio.h>

namespace capsulon {

// Construct on the thread that runs the main loop: the monitor keeps itself up
// to date through the main context that is current when it is first made.
class GioNetworkState final : public NetworkState {
  public:
    GioNetworkState();
    // Network available: a route to the internet as far as the system knows.
    bool connected() override;

  private:
    GNetworkMonitor* monitor_; // the process-wide monitor, owned by GIO
};

} // namespace capsulon

#pragma once
#include "lyrics/lyric_endpoints.h"
#include "platform/linux/host.h"
#include "status/status_endpoints.h"

#include <functional>

namespace capsulon::linux_host {

// What a test build of the program wires in differently; the program passes none.
struct RunWiring {
    // Called on the UI thread once setup is done (test builds drive the real pages).
    std::function<void(Host&)> after_setup{};
    // The weather features' services (test builds point them at a loopback server).
    StatusEndpoints status_endpoints{};
    // The lyric services (test builds point them at a loopback server).
    LyricEndpoints lyric_endpoints{};
};

// The start-up of run().
int run_with(const RunWiring& wiring);

} // namespace capsulon::linux_host

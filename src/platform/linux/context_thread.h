#pragma once
#include "app/app_config.h"

#include <functional>

namespace capsulon::linux_host {

// Builds the application context on a thread with an 8 MiB stack and waits for
// it. Cannot start the thread: fatal, exit 101. The build fails: one line on
// standard error, then exit 101 at once without unwinding.
AppContext build_context_on_large_stack(const std::function<AppContext()>& build);

} // namespace capsulon::linux_host

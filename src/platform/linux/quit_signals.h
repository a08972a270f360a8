#pragma once
#include "platform/app_handle.h"

namespace capsulon::linux_host {

// SIGTERM (a session logout), SIGINT and SIGHUP quit the way the tray's quit
// item does: the event loop ends and the process exits with code 0. `app`
// must live as long as the main loop.
void quit_on_signals(AppHandle& app);

} // namespace capsulon::linux_host

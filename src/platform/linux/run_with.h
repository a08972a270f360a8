#pragma once
#include "platform/linux/host.h"

#include <functional>

namespace capsulon::linux_host {

// The start-up of run(), with a hook called on the UI thread once setup is done
// (test builds use it to drive the real pages; the program passes none).
int run_with(const std::function<void(Host&)>& after_setup);

} // namespace capsulon::linux_host

#pragma once
#include "platform/event_sink.h"
#include "platform/window_handle.h"

#include <functional>
#include <memory>
#include <string>

namespace capsulon {

// The running application as command bodies and workers see it.
struct AppHandle {
    virtual ~AppHandle() = default;
    // Null when no window has that label.
    virtual std::shared_ptr<WindowHandle> window(const std::string& label) = 0;
    // Shows and focuses "settings", or builds it when it does not exist.
    virtual void open_settings() = 0;
    virtual EventSink& events() = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
    // Runs `task` on the UI thread (at once when already there).
    virtual void run_on_ui(std::function<void()> task) = 0;
};

} // namespace capsulon

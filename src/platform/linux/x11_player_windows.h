#pragma once
// The music player's window titles from the X server's client list.
#include "platform/player_windows.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace capsulon {

// The executable of a process: "/proc/PID/exe" resolved; empty when unreadable.
std::string process_executable(unsigned long pid);

// Lists _NET_CLIENT_LIST, reads each window's _NET_WM_NAME (or WM_NAME) and
// _NET_WM_PID, and keeps the titles of windows whose process executable is
// the player's. Each process is judged once per scan. Windows that vanish
// during a scan are skipped; their X errors are dropped.
class X11PlayerWindows final : public PlayerWindowTitles {
  public:
    using ExecutableOf = std::function<std::string(unsigned long pid)>;
    // `display_name` empty: $DISPLAY. No display: no titles, tried again next time.
    explicit X11PlayerWindows(std::string display_name = {},
                              ExecutableOf executable_of = process_executable);
    ~X11PlayerWindows() override;
    X11PlayerWindows(const X11PlayerWindows&) = delete;
    X11PlayerWindows& operator=(const X11PlayerWindows&) = delete;

    std::vector<std::string> player_titles() override;

  private:
    struct Display;
    std::string display_name_;
    ExecutableOf executable_of_;
    std::mutex mutex_;
    std::unique_ptr<Display> display_;
};

} // namespace capsulon

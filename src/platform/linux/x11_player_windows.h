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
// the player's. Then it follows the X server's PropertyNotify events: only a
// changed client list and the windows whose title or pid changed are read
// again, and only a new window or pid is judged again (each process once per
// reading), so an unchanged desktop costs no request to the server. rest()
// stops following until the next player_titles(). Windows that vanish while
// they are read are skipped; their X errors are dropped.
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
    void rest() override;

  private:
    struct Display;
    struct Followed;
    std::string display_name_;
    ExecutableOf executable_of_;
    std::mutex mutex_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<Followed> followed_; // null while resting
};

} // namespace capsulon

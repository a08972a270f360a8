#pragma once
#include "app/hotkey_registry.h"

#include <memory>
#include <thread>

namespace capsulon {

// Global hot keys through our own X11 key grabs (x11_key_grabber.h). Build it
// on the GTK main thread after GTK is initialised; handlers run on the main
// loop. Calls from other threads are carried out on the main loop, and wait
// for it.
class X11Hotkeys final : public HotkeyService {
  public:
    X11Hotkeys();
    ~X11Hotkeys() override;
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

    std::optional<std::string> register_key(std::string_view notation,
                                            HotkeyHandler handler) override;
    void unregister_key(std::string_view notation) override;
    void unregister_all() override;
    std::optional<std::string> replace_key(std::string_view old_notation,
                                           std::string_view new_notation,
                                           HotkeyHandler handler) override;
    void set_paused(bool paused) override;

  private:
    template <typename Task> auto on_main_thread(Task task);

    std::thread::id main_thread_;
    std::unique_ptr<KeyGrabber> grabber_;
    std::unique_ptr<HotkeyRegistry> registry_;
};

} // namespace capsulon

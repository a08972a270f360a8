#pragma once
// In-memory global hot keys for tests of core code that registers keys.
//
//   FakeHotkeys hotkeys;
//   hotkeys.register_key("Alt+O", handler);   // the real registry and parser
//   hotkeys.press("alt+o");                   // handler(pressed); true when a key took it
//   hotkeys.hold_by_other_program("Ctrl+K");  // later registrations of it are refused
//   hotkeys.is_registered("Alt+O");
#include "app/hotkey_registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// A keyboard with grabs: what the X server does for the real backend.
class FakeKeyGrabber final : public KeyGrabber {
  public:
    std::optional<std::string> grab(const std::string& accelerator,
                                    std::function<void(HotkeyState)> on_key) override;
    void ungrab(const std::string& accelerator) override;

    void hold_by_other_program(const std::string& accelerator);
    // False when nothing of ours grabs the key.
    bool send(const std::string& accelerator, HotkeyState state);
    std::vector<std::string> grabbed() const;

  private:
    std::map<std::string, std::shared_ptr<const std::function<void(HotkeyState)>>> grabs_;
    std::set<std::string> held_elsewhere_;
};

// The hot-key service over the fake keyboard; safe to use from several threads.
class FakeHotkeys final : public HotkeyService {
  public:
    std::optional<std::string> register_key(std::string_view notation,
                                            HotkeyHandler handler) override;
    void unregister_key(std::string_view notation) override;
    void unregister_all() override;
    std::optional<std::string> replace_key(std::string_view old_notation,
                                           std::string_view new_notation,
                                           HotkeyHandler handler) override;
    void set_paused(bool paused) override;

    // Press or release of the key; false when the notation does not parse or no
    // registered key takes it.
    bool press(std::string_view notation);
    bool release(std::string_view notation);
    void hold_by_other_program(std::string_view notation);
    bool is_registered(std::string_view notation) const;
    // GTK accelerators of the keys grabbed now ("<Alt>o").
    std::vector<std::string> grabbed_accelerators() const;

  private:
    bool send(std::string_view notation, HotkeyState state);

    mutable std::recursive_mutex mutex_; // handlers may register keys again
    FakeKeyGrabber keyboard_;
    HotkeyRegistry registry_{keyboard_};
};

} // namespace capsulon

#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

enum class HotkeyState { pressed, released };

// Runs on the thread on which the backend delivers key events (the UI thread
// on Linux). Backends that only see presses never pass `released`.
using HotkeyHandler = std::function<void(HotkeyState)>;

// Global hot keys in the settings page's notation ("Alt+O", "Ctrl+Shift+K").
// Two notations that name the same key ("alt+o", "Alt+O") are one key.
struct HotkeyService {
    virtual ~HotkeyService() = default;
    // Nullopt on success, else why the key was refused: a notation that does
    // not parse, a key this service already holds, a key another program holds.
    virtual std::optional<std::string> register_key(std::string_view notation,
                                                    HotkeyHandler handler) = 0;
    // Releases one key; a key that is not registered is no error.
    virtual void unregister_key(std::string_view notation) = 0;
    virtual void unregister_all() = 0;
    // Registers `new_notation` first and only then releases `old_notation`, so
    // a refused new key leaves the old one working. The same key (or one that
    // this service already holds) only gets the new handler.
    virtual std::optional<std::string> replace_key(std::string_view old_notation,
                                                   std::string_view new_notation,
                                                   HotkeyHandler handler) = 0;
    // While paused every registered key reaches the program that has the focus
    // instead of its handler (so the settings page can record it); keys
    // registered meanwhile take effect on resume.
    virtual void set_paused(bool paused) = 0;
};

// What a backend does for the registry (app/hotkey_registry.h): take and
// release one key on the desktop, named by its GTK accelerator ("<Alt>o").
struct KeyGrabber {
    virtual ~KeyGrabber() = default;
    // Nullopt on success, else the reason. `on_key` runs for each key event
    // until the key is released with ungrab.
    virtual std::optional<std::string> grab(const std::string& accelerator,
                                            std::function<void(HotkeyState)> on_key) = 0;
    virtual void ungrab(const std::string& accelerator) = 0;
};

} // namespace capsulon

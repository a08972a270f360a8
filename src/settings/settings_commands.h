#pragma once
// The settings commands: reading and saving the general settings and the
// link-handler list, opening the settings window, and auto start.
#include "app/command_table.h"
#include "app/json.h"
#include "links/link_handler.h"
#include "links/open_link_shortcut.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace capsulon {

struct AppState;
struct AppHandle;
struct AutoStartPlace;
struct HotkeyService;
class SettingsStore;

// The open-link hot key as the saves have left it. The state's `shortcut_key`
// holds what the user typed, which may be a key that could not be taken; this
// remembers the key actually held, so the next save releases the right one.
class OpenLinkHotkey {
  public:
    OpenLinkHotkey(HotkeyService& hotkeys, DefaultOpener opener);

    // Takes `new_key` first and only then releases the key held so far
    // (`fallback_old_key` until the first change: the key set up at start).
    // When `new_key` is refused the old key stays; the refusal is returned.
    std::optional<std::string> change(const std::string& fallback_old_key,
                                      const std::string& new_key,
                                      Cell<std::vector<std::string>> pending_urls);

  private:
    HotkeyService& hotkeys_;
    DefaultOpener opener_;
    std::mutex mutex_;
    std::optional<std::string> held_;
};

struct SaveSettingsRequest {
    bool clipboard_enabled = false;
    std::string shortcut_key;
    std::string lyric_mode;
    std::string indicator_color;
    std::string agent_window_size;
    std::optional<std::string> weather_city;
    std::optional<double> weather_lat;
    std::optional<double> weather_lon;
    std::optional<bool> auto_start;
};

// The nine general values: flags, texts and the weather place (no AI key, no
// handler list).
Json get_settings(const AppState& state);

// Stores every value, tells the capsule page, moves the hot key, applies auto
// start when given and writes the file. Every step runs whatever the earlier
// ones did; the result names every step that failed (a refused hot key, which
// keeps the old key in use and stored; an autostart entry that could not be
// changed, after which the flag says what the folder holds; the file's write
// error), joined with "; ".
std::optional<std::string> save_settings(AppHandle& app, AppState& state,
                                         const SaveSettingsRequest& request,
                                         const SettingsStore& store, OpenLinkHotkey& hotkey,
                                         const AutoStartPlace& auto_start);

// Shows and focuses the settings window, or builds it.
void open_settings(AppHandle& app);

LinkHandlers get_link_handlers(const AppState& state);
// The list is taken as sent; the result is the save's error text.
std::optional<std::string> save_link_handlers(AppState& state, LinkHandlers handlers,
                                              const SettingsStore& store);

bool get_auto_start(const AutoStartPlace& place);
// Changes the entry first; only when that worked are the flag and file updated.
std::optional<std::string> set_auto_start(AppState& state, bool enabled,
                                          const AutoStartPlace& place, const SettingsStore& store);

// While the settings page records a shortcut, the grabs stand aside so that
// pressing the key held now records it instead of opening a link.
void set_shortcut_recording(HotkeyService& hotkeys, bool recording);

// get_settings, save_settings, open_settings, get_link_handlers,
// save_link_handlers, get_auto_start, set_auto_start, set_shortcut_recording.
void add_settings_commands(CommandTable& table, const CommandServices& services);

} // namespace capsulon

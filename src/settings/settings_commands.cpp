/*
 * Carries the settings commands from a page's arguments to the shared state, the hot key, the
 * autostart entry and the settings file. add_settings_commands wraps each function in a table
 * entry that unpacks arguments, checks the services it needs and turns the result into a reply.
 * Saving functions change the state first and then call save_state_settings, which writes a
 * snapshot of that state, so a value set after that call would miss the file. One OpenLinkHotkey,
 * shared by all runs of save_settings, carries the key in use from one save to the next.
 */
#include "settings/settings_commands.h"

#include "app/app_state.h"
#include "app/events.h"
#include "platform/app_handle.h"
#include "platform/hotkeys.h"
#include "settings/auto_start.h"
#include "settings/settings_file.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace capsulon {

OpenLinkHotkey::OpenLinkHotkey(HotkeyService& hotkeys, DefaultOpener opener)
    : hotkeys_(hotkeys), opener_(std::move(opener)) {}

std::optional<std::string> OpenLinkHotkey::change(const std::string& fallback_old_key,
                                                  const std::string& new_key,
                                                  Cell<std::vector<std::string>> pending_urls) {
    // Held from the lookup of the old key to the update of held_, so two saves at once cannot both
    // try to release the same old key.
    std::lock_guard lock(mutex_);
    // With nothing recorded yet, the caller's key counts as the old one: fallback "Alt+O" and new
    // key "Alt+P" ask for a move from "Alt+O" to "Alt+P", and the next change starts from "Alt+P".
    const std::string old_key = held_.value_or(fallback_old_key);
    // The opener is passed without a move because every later change builds a new handler from it.
    auto refusal = hotkeys_.replace_key(
        old_key, new_key, open_link_shortcut_handler(std::move(pending_urls), opener_));
    // A refusal also fills held_, with the old key, so from the first call on the fallback is no
    // longer consulted.
    held_ = refusal ? old_key : new_key;
    return refusal;
}

Json get_settings(const AppState& state) {
    // Values come from the state, not the file, and are read one by one rather than under a common
    // lock.
    Json reply = Json::object();
    reply["clipboard_enabled"] = state.clipboard_enabled->load();
    reply["shortcut_key"] = state.shortcut_key->get();
    reply["lyric_mode"] = state.lyric_mode->get();
    reply["indicator_color"] = state.indicator_color->get();
    reply["agent_window_size"] = state.agent_window_size->get();
    reply["weather_city"] = state.weather_city->get();
    reply["weather_lat"] = state.weather_lat->get();
    reply["weather_lon"] = state.weather_lon->get();
    reply["auto_start"] = state.auto_start->load();
    return reply;
}

namespace {

// Leaves out the shortcut key and auto start: both depend on a step that can fail, so
// save_settings stores them once the outcome is known.
void store_values(AppState& state, const SaveSettingsRequest& request) {
    state.clipboard_enabled->store(request.clipboard_enabled);
    state.lyric_mode->set(request.lyric_mode);
    state.indicator_color->set(request.indicator_color);
    state.agent_window_size->set(request.agent_window_size);
    // Each weather value is optional on its own; one that is absent keeps what the state already
    // holds.
    if (request.weather_city) {
        state.weather_city->set(*request.weather_city);
    }
    if (request.weather_lat) {
        state.weather_lat->set(*request.weather_lat);
    }
    if (request.weather_lon) {
        state.weather_lon->set(*request.weather_lon);
    }
}

// The capsule page follows the new look; without it there is nobody to tell.
void tell_capsule(AppHandle& app, const SaveSettingsRequest& request) {
    // The events carry the request's values and go out before the file is written, so the page
    // changes its look even when that write fails.
    if (app.window("main")) {
        emit_text_event(app.events(), event_name::indicator_color_changed, request.indicator_color);
        emit_text_event(app.events(), event_name::agent_window_size_changed,
                        request.agent_window_size);
    }
    if (app.window("main")) {
        emit_text_event(app.events(), event_name::lyric_mode_changed, request.lyric_mode);
    }
}

} // namespace

std::optional<std::string> save_settings(AppHandle& app, AppState& state,
                                         const SaveSettingsRequest& request,
                                         const SettingsStore& store, OpenLinkHotkey& hotkey,
                                         const AutoStartPlace& auto_start) {
    // Must come before save_state_settings below, which takes its snapshot from the state and not
    // from the request.
    store_values(state, request);
    tell_capsule(app, request);
    std::vector<std::string> failures;
    // A key that cannot be taken leaves the old one working, and stored: the
    // state, the file and the next start keep naming a key that works.
    if (auto refusal =
            hotkey.change(state.shortcut_key->get(), request.shortcut_key, state.pending_urls)) {
        failures.push_back(std::move(*refusal));
    } else {
        state.shortcut_key->set(request.shortcut_key);
    }
    // Without a value, neither the autostart entry nor the flag is touched.
    if (request.auto_start) {
        if (auto error = apply_auto_start(auto_start, *request.auto_start)) {
            failures.push_back(std::move(*error));
            // What the page and the file report is what the autostart folder holds.
            state.auto_start->store(auto_start_enabled(auto_start));
        } else {
            state.auto_start->store(*request.auto_start);
        }
    }
    // Runs after earlier failures too, so a refused hot key does not keep the new colour or
    // weather place out of the file.
    if (auto error = save_state_settings(state, store)) {
        failures.push_back(std::move(*error));
    }
    if (failures.empty()) {
        return std::nullopt;
    }
    // Two failures "A" and "B" give "A; B"; a single one is returned as it is, since the loop
    // starts at index 1.
    std::string joined = failures.front();
    for (std::size_t i = 1; i < failures.size(); ++i) {
        joined += "; " + failures[i];
    }
    return joined;
}

void open_settings(AppHandle& app) {
    app.open_settings();
}

LinkHandlers get_link_handlers(const AppState& state) {
    return state.link_handlers->get();
}

std::optional<std::string> save_link_handlers(AppState& state, LinkHandlers handlers,
                                              const SettingsStore& store) {
    // The new list is in use from here on, even if the write that follows fails.
    state.link_handlers->set(std::move(handlers));
    return save_state_settings(state, store);
}

// Asks the autostart folder itself, whereas get_settings reports the flag kept in the state.
bool get_auto_start(const AutoStartPlace& place) {
    return auto_start_enabled(place);
}

std::optional<std::string> set_auto_start(AppState& state, bool enabled,
                                          const AutoStartPlace& place, const SettingsStore& store) {
    if (auto error = apply_auto_start(place, enabled)) {
        // Returning here leaves the flag and the file as they were.
        return error;
    }
    state.auto_start->store(enabled);
    return save_state_settings(state, store);
}

void set_shortcut_recording(HotkeyService& hotkeys, bool recording) {
    hotkeys.set_paused(recording);
}

namespace {

// The services a body needs, checked when it runs: a program that has not
// wired them in answers with an error instead of touching a null pointer.
template <typename T> T& require(T* service, const char* what) {
    if (service == nullptr) {
        throw std::logic_error(std::string("the settings commands have no ") + what);
    }
    return *service;
}

// The names must match those declared for save_settings in add_settings_commands.
SaveSettingsRequest save_request(const CommandArgs& args) {
    SaveSettingsRequest request;
    request.clipboard_enabled = args.boolean("clipboardEnabled");
    request.shortcut_key = args.text("shortcutKey");
    request.lyric_mode = args.text("lyricMode");
    request.indicator_color = args.text("indicatorColor");
    request.agent_window_size = args.text("agentWindowSize");
    request.weather_city = args.optional_text("weatherCity");
    request.weather_lat = args.optional_f64("weatherLat");
    request.weather_lon = args.optional_f64("weatherLon");
    request.auto_start = args.optional_boolean("autoStart");
    return request;
}

} // namespace

void add_settings_commands(CommandTable& table, const CommandServices& services) {
    // The handlers copy these pointers, so the services they point to must outlive the table's
    // use, while the CommandServices struct need not.
    SettingsStore* store = services.settings_store;
    const AutoStartPlace* auto_start = services.auto_start;
    std::shared_ptr<OpenLinkHotkey> hotkey;
    if (services.hotkeys != nullptr) {
        // Shared ownership keeps the remembered key alive inside the handler after this function
        // returns; without a hot-key service the pointer stays empty and require reports it.
        hotkey = std::make_shared<OpenLinkHotkey>(*services.hotkeys, services.default_opener);
    }

    table.add(
        {"get_settings", {arg::state()}, CommandThread::ui, false, [](const CommandArgs& args) {
             return reply_json(get_settings(args.state()));
         }});
    table.add(
        {"save_settings",
         {arg::app(), arg::state(), arg::boolean("clipboardEnabled"), arg::text("shortcutKey"),
          arg::text("lyricMode"), arg::text("indicatorColor"), arg::text("agentWindowSize"),
          arg::optional_text("weatherCity"), arg::optional_f64("weatherLat"),
          arg::optional_f64("weatherLon"), arg::optional_boolean("autoStart")},
         CommandThread::worker,
         false,
         [store, hotkey, auto_start](const CommandArgs& args) {
             // All three services are checked before save_settings is entered, so a missing one
             // throws with nothing stored yet.
             return reply_null_or_error(save_settings(
                 args.app(), args.state(), save_request(args), require(store, "settings store"),
                 require(hotkey.get(), "hot-key service"), require(auto_start, "autostart place")));
         }});
    table.add(
        {"open_settings", {arg::app()}, CommandThread::ui, false, [](const CommandArgs& args) {
             open_settings(args.app());
             return reply_null();
         }});
    table.add({"get_link_handlers",
               {arg::state()},
               CommandThread::ui,
               false,
               [](const CommandArgs& args) {
                   return reply_record(link_handlers_to_json(get_link_handlers(args.state())));
               }});
    table.add({"save_link_handlers",
               {arg::state(), arg::link_handler_list("handlers")},
               CommandThread::worker,
               true,
               [store](const CommandArgs& args) {
                   // A missing store throws before the list in the state is replaced.
                   return reply_null_or_error(save_link_handlers(args.state(),
                                                                 args.link_handlers("handlers"),
                                                                 require(store, "settings store")));
               }});
    table.add(
        {"get_auto_start", {}, CommandThread::worker, false, [auto_start](const CommandArgs&) {
             return reply_bool(get_auto_start(require(auto_start, "autostart place")));
         }});
    HotkeyService* hotkeys = services.hotkeys;
    table.add({"set_shortcut_recording",
               {arg::boolean("recording")},
               CommandThread::ui,
               true,
               [hotkeys](const CommandArgs& args) {
                   // Goes straight to the service, so the key OpenLinkHotkey remembers is
                   // unaffected by a pause.
                   set_shortcut_recording(require(hotkeys, "hot-key service"),
                                          args.boolean("recording"));
                   return reply_null();
               }});
    table.add({"set_auto_start",
               {arg::state(), arg::boolean("enabled")},
               CommandThread::worker,
               true,
               [store, auto_start](const CommandArgs& args) {
                   return reply_null_or_error(set_auto_start(args.state(), args.boolean("enabled"),
                                                             require(auto_start, "autostart place"),
                                                             require(store, "settings store")));
               }});
}

} // namespace capsulon

/*
 * Carries the persisted settings into the shared state and back out into a plain record.
 * make_app_state fills fresh cells from a loaded record and derives home_x from the screen width;
 * settings_from_state reads the same fourteen settings back. A new persisted setting needs a line
 * in both functions, or it is lost in one direction. The cells are counted handles, so copies of
 * the returned state share the same values.
 */
#include "app/app_state.h"

#include "settings/settings_data.h"

#include <mutex>

namespace capsulon {

AppState make_app_state(const SettingsData& settings, double screen_width) {
    AppState state;
    state.clipboard_enabled->store(settings.clipboard_enabled);
    state.shortcut_key->set(settings.shortcut_key);
    state.lyric_mode->set(settings.lyric_mode);
    state.current_view->set("time"); // whatever the page showed last time
    state.ai_api_url->set(settings.ai_api_url);
    state.ai_api_key->set(settings.ai_api_key);
    state.ai_model->set(settings.ai_model);
    state.is_reasoning_model->store(settings.is_reasoning_model);
    state.indicator_color->set(settings.indicator_color);
    state.agent_window_size->set(settings.agent_window_size);
    state.link_handlers->set(settings.link_handlers);
    state.weather_city->set(settings.weather_city);
    state.weather_lat->set(settings.weather_lat);
    state.weather_lon->set(settings.weather_lon);
    state.auto_start->store(settings.auto_start);
    state.screen_width = screen_width;
    // Centres a width of 340: a 1920 screen gives (1920 - 340) * 0.5 = 790, and one narrower than
    // 340 gives a negative x.
    state.home_x = (screen_width - 340.0) * 0.5;
    return state;
}

SettingsData settings_from_state(const AppState& state) {
    SettingsData record;
    // The flags are atomics without a mutex, so they are loaded one by one, outside the locks
    // below.
    record.clipboard_enabled = state.clipboard_enabled->load();
    record.is_reasoning_model = state.is_reasoning_model->load();
    record.auto_start = state.auto_start->load();

    // The one place that holds several cell locks: always in declaration order,
    // all held until the record is complete, so it is one consistent picture.
    std::lock_guard shortcut_key(state.shortcut_key->mutex);
    // Each guard needs its name: an unnamed temporary would unlock again at the end of its own
    // statement.
    std::lock_guard lyric_mode(state.lyric_mode->mutex);
    std::lock_guard ai_api_url(state.ai_api_url->mutex);
    std::lock_guard ai_api_key(state.ai_api_key->mutex);
    std::lock_guard ai_model(state.ai_model->mutex);
    std::lock_guard indicator_color(state.indicator_color->mutex);
    std::lock_guard agent_window_size(state.agent_window_size->mutex);
    std::lock_guard link_handlers(state.link_handlers->mutex);
    std::lock_guard weather_city(state.weather_city->mutex);
    std::lock_guard weather_lat(state.weather_lat->mutex);
    std::lock_guard weather_lon(state.weather_lon->mutex);

    // Reads value directly, because get() would lock a std::mutex this thread already holds, which
    // is undefined behaviour and typically hangs.
    record.shortcut_key = state.shortcut_key->value;
    record.lyric_mode = state.lyric_mode->value;
    record.ai_api_url = state.ai_api_url->value;
    record.ai_api_key = state.ai_api_key->value;
    record.ai_model = state.ai_model->value;
    record.indicator_color = state.indicator_color->value;
    record.agent_window_size = state.agent_window_size->value;
    record.link_handlers = state.link_handlers->value;
    record.weather_city = state.weather_city->value;
    record.weather_lat = state.weather_lat->value;
    record.weather_lon = state.weather_lon->value;
    return record;
}

} // namespace capsulon

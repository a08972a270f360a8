#pragma once
// The program's one record of shared mutable state, built once by the setup step.
#include "ai/chat_message.h"
#include "app/cells.h"
#include "links/link_handler.h"

#include <string>
#include <vector>

namespace capsulon {

struct SettingsData;

struct AppState {
    Flag hover_locked = make_flag();
    Flag capsule_expanded = make_flag();
    Flag dragging = make_flag();
    Flag interacting = make_flag();
    Flag clipboard_enabled = make_flag();
    Cell<std::vector<std::string>> pending_urls = make_cell<std::vector<std::string>>();
    Cell<std::string> shortcut_key = make_cell<std::string>();
    Cell<std::string> lyric_mode = make_cell<std::string>();
    Cell<std::string> current_view = make_cell<std::string>("time");
    Flag agent_expanded = make_flag();
    Flag music_expanded = make_flag();
    Flag capsule_minimized = make_flag();
    Counter height_animation_generation = make_counter();
    Cell<std::string> ai_api_url = make_cell<std::string>();
    Cell<std::string> ai_api_key = make_cell<std::string>();
    Cell<std::string> ai_model = make_cell<std::string>();
    Flag is_reasoning_model = make_flag();
    Flag ai_generating = make_flag();
    Cell<std::vector<ChatMessage>> chat_history = make_cell<std::vector<ChatMessage>>();
    Cell<std::string> indicator_color = make_cell<std::string>();
    Cell<std::string> agent_window_size = make_cell<std::string>();
    Cell<LinkHandlers> link_handlers = make_cell<LinkHandlers>();
    Cell<std::vector<std::string>> url_whitelist = make_cell<std::vector<std::string>>();
    Cell<std::string> weather_city = make_cell<std::string>();
    Cell<double> weather_lat = make_cell<double>(0.0);
    Cell<double> weather_lon = make_cell<double>(0.0);
    Flag auto_start = make_flag();
    double screen_width = 1920.0;
    double home_x = (1920.0 - 340.0) / 2.0;
    // The monitor's work area: no page makes the window larger.
    double work_area_width = 1920.0;
    double work_area_height = 1080.0;
    double work_area_top = 0.0; // desktop y of the work area's top
};

// Builds the state from loaded settings and the placement worked out by setup.
AppState make_app_state(const SettingsData& settings, double screen_width);

// The fourteen persisted fields, read under their locks in declaration order.
SettingsData settings_from_state(const AppState& state);

} // namespace capsulon

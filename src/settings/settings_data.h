#pragma once
#include "links/link_handler.h"

#include <string>

namespace capsulon {

std::string default_lyric_mode();        // "lyric"
std::string default_indicator_color();   // "#2edb67"
std::string default_agent_window_size(); // "medium"
inline constexpr const char* default_shortcut_key = "Alt+O";

// Every persisted setting, in the order the file writes them. `ai_api_key` is
// always the plain key here; only the file holds it protected.
struct SettingsData {
    bool clipboard_enabled = false;
    std::string shortcut_key = default_shortcut_key;
    std::string lyric_mode = default_lyric_mode();
    std::string ai_api_url;
    std::string ai_api_key;
    std::string ai_model;
    bool is_reasoning_model = false;
    std::string indicator_color = default_indicator_color();
    std::string agent_window_size = default_agent_window_size();
    LinkHandlers link_handlers = default_link_handlers();
    std::string weather_city;
    double weather_lat = 0.0;
    double weather_lon = 0.0;
    bool auto_start = false;

    bool operator==(const SettingsData&) const = default;
};

} // namespace capsulon

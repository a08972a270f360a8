#pragma once
// Emitting events to the pages: the name rule and one operation per payload kind.
#include "app/json.h"
#include "platform/event_sink.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// The names of the catalogue, so emitters cannot misspell them.
namespace event_name {
inline constexpr std::string_view set_expand = "set-expand";
inline constexpr std::string_view show_notice = "show-notice";
inline constexpr std::string_view notice_timeout = "notice-timeout";
inline constexpr std::string_view reset_view = "reset-view";
inline constexpr std::string_view context_menu_action = "context-menu-action";
inline constexpr std::string_view clipboard_urls = "clipboard-urls";
inline constexpr std::string_view privacy_usage = "privacy-usage";
inline constexpr std::string_view weather_city_changed = "weather-city-changed";
inline constexpr std::string_view indicator_color_changed = "indicator-color-changed";
inline constexpr std::string_view agent_window_size_changed = "agent-window-size-changed";
inline constexpr std::string_view lyric_mode_changed = "lyric-mode-changed";
inline constexpr std::string_view playback_state = "playback-state";
inline constexpr std::string_view media_paused = "media-paused";
inline constexpr std::string_view media_changed = "media-changed";
inline constexpr std::string_view media_thumbnail = "media-thumbnail";
inline constexpr std::string_view lyric_update = "lyric-update";
inline constexpr std::string_view ai_status = "ai-status";
inline constexpr std::string_view ai_thinking_token = "ai-thinking-token";
inline constexpr std::string_view ai_token = "ai-token";
} // namespace event_name

// Letters and digits (any script), "-", "/", ":" and "_"; the empty name passes.
//
// Beyond ASCII this is an approximation of Unicode's alphabetic and numeric
// properties without a character database: a code point counts as a letter or
// digit unless it lies in a block of spaces, punctuation, symbols, marks,
// private use or specials (listed in events.cpp). Invalid UTF-8 fails.
bool is_valid_event_name(std::string_view name);

// Each returns nullopt when the event went out, else an error text naming the
// event. May be called from any thread; no emitter needs the result.
std::optional<std::string> emit_bool_event(EventSink& sink, std::string_view name, bool payload);
std::optional<std::string> emit_text_event(EventSink& sink, std::string_view name,
                                           std::string_view payload);
std::optional<std::string> emit_text_list_event(EventSink& sink, std::string_view name,
                                                const std::vector<std::string>& payload);
std::optional<std::string> emit_json_event(EventSink& sink, std::string_view name,
                                           const Json& payload);
std::optional<std::string> emit_null_event(EventSink& sink, std::string_view name);

} // namespace capsulon

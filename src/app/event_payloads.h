#pragma once
// The object payloads of the event catalogue. Each is a generic JSON value, so
// its keys are written in ascending byte order.
#include "app/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// {"camera":…,"microphone":…}; true = in use.
Json privacy_usage_payload(bool camera, bool microphone);

// {"artist":…,"title":…}
Json media_paused_payload(std::string_view artist, std::string_view title);
// {"artist":…,"duration_ms":…,"thumbnail":null,"title":…}: the cover follows in
// "media-thumbnail"; or the data URL of the cover the pages show already, which
// the new track keeps.
Json media_changed_payload(std::string_view artist, std::string_view title,
                           std::int64_t duration_ms,
                           const std::optional<std::string>& thumbnail = std::nullopt);
// {"thumbnail":"data:{mime};base64,{data}"}
Json media_thumbnail_payload(std::string_view mime_type, std::string_view base64_data);

// The track fields of one media loop tick.
struct TrackFields {
    std::string artist;
    std::string title;
    std::int64_t duration_ms = 0;
    std::int64_t position_ms = 0;
};

// "lyric-update" variants. Gone: the track disappeared.
Json lyric_update_gone();
// Lookup still running and no lines known: text "♪".
Json lyric_update_waiting(const TrackFields& track);
// Lines known, position before the first line: the same payload as waiting.
Json lyric_update_intro(const TrackFields& track);
// The current line's text with the lines around it, as lyric_lines_to_json
// lists them.
Json lyric_update_line(const TrackFields& track, std::string_view text, Json nearby_lyrics);
// No lyrics to show (none found, or a mode that shows only the title): text null.
Json lyric_update_no_lyrics(const TrackFields& track);

// {"status":"thinking"|"generating"|"completed"}
Json ai_status_payload(std::string_view status);
// {"error":…,"status":"error"}
Json ai_error_payload(std::string_view error);
// {"text":…}
Json ai_thinking_token_payload(std::string_view text);
Json ai_token_payload(std::string_view text);

} // namespace capsulon

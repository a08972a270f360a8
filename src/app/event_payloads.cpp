#include "app/event_payloads.h"

#include <algorithm>
#include <stdexcept>

namespace capsulon {

namespace {

constexpr std::string_view waiting_text = "♪";

Json track_object(const TrackFields& track) {
    return Json{{"artist", track.artist},
                {"duration_ms", track.duration_ms},
                {"position_ms", track.position_ms},
                {"title", track.title}};
}

} // namespace

Json privacy_usage_payload(bool camera, bool microphone) {
    return Json{{"camera", camera}, {"microphone", microphone}};
}

Json media_paused_payload(std::string_view artist, std::string_view title) {
    return Json{{"artist", artist}, {"title", title}};
}

Json media_changed_payload(std::string_view artist, std::string_view title,
                           std::int64_t duration_ms) {
    return Json{
        {"artist", artist}, {"duration_ms", duration_ms}, {"thumbnail", nullptr}, {"title", title}};
}

Json media_thumbnail_payload(std::string_view mime_type, std::string_view base64_data) {
    std::string url = "data:";
    url.append(mime_type).append(";base64,").append(base64_data);
    return Json{{"thumbnail", std::move(url)}};
}

Json lyric_update_gone() {
    return Json(nullptr);
}

Json lyric_update_waiting(const TrackFields& track) {
    Json payload = track_object(track);
    payload["text"] = waiting_text;
    return payload;
}

Json lyric_update_intro(const TrackFields& track) {
    return lyric_update_waiting(track);
}

Json nearby_lyrics(const std::vector<std::string>& line_texts, std::size_t current) {
    if (current >= line_texts.size()) {
        throw std::out_of_range("current lyric line outside the lines");
    }
    const std::size_t first = current >= 2 ? current - 2 : 0;
    const std::size_t last = std::min(current + 2, line_texts.size() - 1);
    Json lines = Json::array();
    for (std::size_t i = first; i <= last; ++i) {
        lines.push_back(Json{{"is_current", i == current}, {"text", line_texts[i]}});
    }
    return lines;
}

Json lyric_update_line(const TrackFields& track, const std::vector<std::string>& line_texts,
                       std::size_t current) {
    Json payload = track_object(track);
    payload["nearby_lyrics"] = nearby_lyrics(line_texts, current);
    payload["text"] = line_texts[current];
    return payload;
}

Json lyric_update_no_lyrics(const TrackFields& track) {
    Json payload = track_object(track);
    payload["text"] = nullptr;
    return payload;
}

Json ai_status_payload(std::string_view status) {
    return Json{{"status", status}};
}

Json ai_error_payload(std::string_view error) {
    return Json{{"error", error}, {"status", "error"}};
}

Json ai_thinking_token_payload(std::string_view text) {
    return Json{{"text", text}};
}

Json ai_token_payload(std::string_view text) {
    return Json{{"text", text}};
}

} // namespace capsulon

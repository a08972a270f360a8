/*
 * Builds the JSON values sent to the pages as event payloads, without keeping any state between
 * calls. The lyric variants that describe a track start from track_object and differ in what they
 * add: a text, a null text, or a text with its nearby lines. A vanished track is a bare null
 * instead of an object, so a page can tell it from a track without lyrics.
 */
#include "app/event_payloads.h"

#include <utility>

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
                           std::int64_t duration_ms, const std::optional<std::string>& thumbnail) {
    // The thumbnail key is present either way: without a cover it holds an explicit null.
    return Json{{"artist", artist},
                {"duration_ms", duration_ms},
                {"thumbnail", thumbnail ? Json(*thumbnail) : Json(nullptr)},
                {"title", title}};
}

Json media_thumbnail_payload(std::string_view mime_type, std::string_view base64_data) {
    // The data must already be base64, as it is appended unchanged: "image/png" and "AAAA" give
    // "data:image/png;base64,AAAA".
    std::string url = "data:";
    url.append(mime_type).append(";base64,").append(base64_data);
    return Json{{"thumbnail", std::move(url)}};
}

Json lyric_update_gone() {
    // Serialised, this is the text "null", which EventReplay::record compares against to drop what
    // it remembers of the track.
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

Json lyric_update_line(const TrackFields& track, std::string_view text, Json nearby_lyrics) {
    Json payload = track_object(track);
    // Json sorts its keys, so a key added late still lands in order: nearby_lyrics comes out
    // between duration_ms and position_ms.
    payload["nearby_lyrics"] = std::move(nearby_lyrics);
    payload["text"] = text;
    return payload;
}

Json lyric_update_no_lyrics(const TrackFields& track) {
    Json payload = track_object(track);
    // Set explicitly so that the key exists; the track fields stay filled in.
    payload["text"] = nullptr;
    return payload;
}

Json ai_status_payload(std::string_view status) {
    return Json{{"status", status}};
}

Json ai_error_payload(std::string_view error) {
    // The status is fixed here, so callers supply just the error text.
    return Json{{"error", error}, {"status", "error"}};
}

Json ai_thinking_token_payload(std::string_view text) {
    return Json{{"text", text}};
}

Json ai_token_payload(std::string_view text) {
    return Json{{"text", text}};
}

} // namespace capsulon

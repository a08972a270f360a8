#include "ai/chat_stream_reader.h"

#include "app/event_payloads.h"
#include "app/events.h"
#include "links/unicode_space.h"

namespace capsulon {

namespace {

constexpr std::string_view data_prefix = "data: ";

} // namespace

ChatStreamReader::ChatStreamReader(bool is_reasoning_model)
    : thinking_status_open_(is_reasoning_model) {}

std::vector<ChatEvent> ChatStreamReader::handle_line(std::string_view raw_line) {
    std::vector<ChatEvent> events;
    const std::string_view line = trim_unicode_space(raw_line);
    // "[DONE]" is skipped like any other non-delta line: the end of the body ends the answer.
    if (!line.starts_with(data_prefix) || line == "data: [DONE]") {
        return events;
    }
    const Json chunk = Json::parse(line.substr(data_prefix.size()), nullptr, false);
    if (!chunk.is_object()) {
        return events;
    }
    const auto choices = chunk.find("choices");
    if (choices == chunk.end() || !choices->is_array() || choices->empty() ||
        !choices->front().is_object()) {
        return events;
    }
    const auto delta = choices->front().find("delta");
    if (delta == choices->front().end() || !delta->is_object()) {
        return events;
    }

    if (const auto piece = delta->find("reasoning_content");
        piece != delta->end() && piece->is_string() &&
        !piece->get_ref<const std::string&>().empty()) {
        const auto& text = piece->get_ref<const std::string&>();
        if (!reasoning_seen_) {
            events.push_back({event_name::ai_status, ai_status_payload("thinking")});
            thinking_status_open_ = true;
        }
        reasoning_ += text;
        events.push_back({event_name::ai_thinking_token, ai_thinking_token_payload(text)});
        reasoning_seen_ = true;
    }
    if (const auto piece = delta->find("content"); piece != delta->end() && piece->is_string()) {
        const auto& text = piece->get_ref<const std::string&>();
        if (thinking_status_open_ && !text.empty()) {
            events.push_back({event_name::ai_status, ai_status_payload("generating")});
            thinking_status_open_ = false;
        }
        answer_ += text;
        events.push_back({event_name::ai_token, ai_token_payload(text)});
    }
    return events;
}

} // namespace capsulon

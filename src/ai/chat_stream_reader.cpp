/*
 * Parses streamed chat lines one at a time into status and token events, while collecting the
 * reasoning and answer texts. Each piece first passes through a shared byte budget. Once a piece
 * does not fit, the notice is added to the answer and later lines yield nothing. Lines must arrive
 * in order, because the status events depend on what came before.
 */
#include "ai/chat_stream_reader.h"

#include "app/event_payloads.h"
#include "app/events.h"
#include "links/unicode_space.h"

namespace capsulon {

namespace {

constexpr std::string_view data_prefix = "data: ";

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

ChatStreamReader::ChatStreamReader(bool is_reasoning_model, std::size_t max_text_bytes)
    : room_(max_text_bytes), thinking_status_open_(is_reasoning_model) {}

std::string_view ChatStreamReader::fitting(std::string_view text) {
    if (text.size() <= room_) {
        room_ -= text.size();
        return text;
    }
    std::size_t end = room_;
    // text[end] is the first byte left out, and a continuation byte there means a split character.
    // With room for 4 bytes and two 3-byte characters, end moves back to 3 and one whole character
    // stays.
    while (end > 0 && is_continuation_byte(text[end])) {
        --end;
    }
    room_ = 0;
    cut_ = true;
    return text.substr(0, end);
}

void ChatStreamReader::add_answer(std::string_view text, std::vector<ChatEvent>& events) {
    // The first non-empty answer text ends the thinking phase, and an empty piece leaves it open.
    if (thinking_status_open_ && !text.empty()) {
        events.push_back({event_name::ai_status, ai_status_payload("generating")});
        thinking_status_open_ = false;
    }
    answer_ += text;
    events.push_back({event_name::ai_token, ai_token_payload(text)});
}

std::vector<ChatEvent> ChatStreamReader::handle_line(std::string_view raw_line) {
    std::vector<ChatEvent> events;
    if (cut_) {
        return events;
    }
    const std::string_view line = trim_unicode_space(raw_line);
    // "[DONE]" is skipped like any other non-delta line: the end of the body ends the answer.
    if (!line.starts_with(data_prefix) || line == "data: [DONE]") {
        return events;
    }
    // Parsing without exceptions gives a discarded value for bad JSON, which the object check then
    // turns away.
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
        // Empty only when nothing of it fits.
        if (const std::string_view text = fitting(piece->get_ref<const std::string&>());
            !text.empty()) {
            // "thinking" is announced once, even if reasoning resumes after answer text.
            if (!reasoning_seen_) {
                events.push_back({event_name::ai_status, ai_status_payload("thinking")});
                thinking_status_open_ = true;
            }
            reasoning_ += text;
            events.push_back({event_name::ai_thinking_token, ai_thinking_token_payload(text)});
            reasoning_seen_ = true;
        }
    }
    if (const auto piece = delta->find("content");
        !cut_ && piece != delta->end() && piece->is_string()) {
        // An empty piece is passed on as it came, unless it is empty for want of room.
        if (const std::string_view text = fitting(piece->get_ref<const std::string&>());
            !cut_ || !text.empty()) {
            add_answer(text, events);
        }
    }
    if (cut_) {
        // The notice bypasses the budget, so the answer can exceed the limit by its length. It
        // also closes an open thinking phase.
        add_answer(answer_cut_notice, events);
    }
    return events;
}

} // namespace capsulon

/*
 * Keeps the conversation within its limit on each append and turns a list of messages into the
 * JSON array a request carries.
 */
#include "ai/chat_history.h"

#include <iterator>
#include <utility>

namespace capsulon {

void append_chat_message(std::vector<ChatMessage>& history, ChatMessage message) {
    history.push_back(std::move(message));
    if (history.size() > chat_history_limit) {
        // A 41st entry gives an excess of 1, so the oldest one goes.
        const auto excess = static_cast<std::ptrdiff_t>(history.size() - chat_history_limit);
        history.erase(history.begin(), std::next(history.begin(), excess));
    }
}

Json chat_messages_to_json(const std::vector<ChatMessage>& messages) {
    Json list = Json::array();
    for (const auto& message : messages) {
        Json entry{{"role", message.role}, {"content", message.content}};
        // Missing and empty reasoning are treated alike, and the field is left out.
        if (message.reasoning_content && !message.reasoning_content->empty()) {
            entry["reasoning_content"] = *message.reasoning_content;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace capsulon

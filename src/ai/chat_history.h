#pragma once
// The AI conversation kept in memory: bounded appends and the request form.
#include "ai/chat_message.h"
#include "app/json.h"

#include <cstddef>
#include <vector>

namespace capsulon {

inline constexpr std::size_t chat_history_limit = 40;

// Appends, then drops the oldest entries beyond the limit.
void append_chat_message(std::vector<ChatMessage>& history, ChatMessage message);

// [{"content", "role"[, "reasoning_content"]}, ...], oldest first;
// "reasoning_content" only for a message that has reasoning text.
Json chat_messages_to_json(const std::vector<ChatMessage>& messages);

} // namespace capsulon

#pragma once
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// One entry of the AI conversation.
struct ChatMessage {
    std::string role; // "user" or "assistant"
    std::string content;
    std::optional<std::string> reasoning_content;

    bool operator==(const ChatMessage&) const = default;
};

} // namespace capsulon

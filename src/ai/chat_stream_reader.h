#pragma once
// Turns the lines of a streamed chat answer into the panel's events and
// collects the answer and reasoning texts.
#include "app/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

struct ChatEvent {
    std::string_view name; // one of the event_name constants
    Json payload;
    bool operator==(const ChatEvent&) const = default;
};

class ChatStreamReader {
  public:
    // A reasoning model starts in its thinking phase.
    explicit ChatStreamReader(bool is_reasoning_model);

    // The events for one line of the body, in order; none for lines that are
    // not "data: " lines, do not parse or carry no usable delta.
    std::vector<ChatEvent> handle_line(std::string_view line);

    const std::string& answer() const { return answer_; }
    const std::string& reasoning() const { return reasoning_; }

  private:
    std::string answer_;
    std::string reasoning_;
    bool reasoning_seen_ = false;
    bool thinking_status_open_;
};

} // namespace capsulon

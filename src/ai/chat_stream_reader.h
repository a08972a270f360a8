#pragma once
// Turns the lines of a streamed chat answer into the panel's events and
// collects the answer and reasoning texts.
#include "app/json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// Far more than any real answer; a service that sends more is not answering.
inline constexpr std::size_t max_answer_bytes = 8 * 1024 * 1024;
// Ends an answer cut at max_answer_bytes, in the answer itself.
inline constexpr std::string_view answer_cut_notice = "\n\n（回答超过 8 MiB，后面的部分已略去）";

struct ChatEvent {
    std::string_view name; // one of the event_name constants
    Json payload;
    bool operator==(const ChatEvent&) const = default;
};

class ChatStreamReader {
  public:
    // A reasoning model starts in its thinking phase. Reasoning and answer
    // together keep to `max_text_bytes`.
    explicit ChatStreamReader(bool is_reasoning_model,
                              std::size_t max_text_bytes = max_answer_bytes);

    // The events for one line of the body, in order; none for lines that are
    // not "data: " lines, do not parse or carry no usable delta. The piece that
    // reaches the limit is cut there (never inside a character) and followed by
    // answer_cut_notice; from then on every line is ignored.
    std::vector<ChatEvent> handle_line(std::string_view line);

    const std::string& answer() const { return answer_; }
    const std::string& reasoning() const { return reasoning_; }
    // The limit was reached: nothing more is read.
    bool cut() const { return cut_; }

  private:
    // The part of `text` that still fits; marks the answer cut when not all does.
    std::string_view fitting(std::string_view text);
    void add_answer(std::string_view text, std::vector<ChatEvent>& events);

    std::string answer_;
    std::string reasoning_;
    std::size_t room_;
    bool cut_ = false;
    bool reasoning_seen_ = false;
    bool thinking_status_open_;
};

} // namespace capsulon

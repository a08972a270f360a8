#pragma once
// Events on their way to the pages that the pages have not been sent yet. While
// a page is busy with earlier events, newer ones wait here, and the kinds that
// allow it fold into fewer: a flood of small answer pieces becomes one piece,
// and a newer cover replaces one not yet sent.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

enum class EventFolding {
    keep_each,   // every one is sent, in order
    latest_wins, // a newer one replaces an older one still waiting
    join_text,   // {"text": …} pieces right after one another become one piece
};

EventFolding event_folding(std::string_view name);

struct QueuedEvent {
    std::string name;
    std::string payload_json;
    bool operator==(const QueuedEvent&) const = default;
};

class PendingEvents {
  public:
    // Adds an event behind the waiting ones, folded as its kind allows.
    void push(std::string name, std::string payload_json);
    // Everything waiting, in order; leaves nothing behind.
    std::vector<QueuedEvent> take_all();
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string name;
        std::string payload_json;
        // A text piece's text, kept apart so joining never reparses the whole.
        std::optional<std::string> text;
    };
    std::deque<Entry> entries_;
};

} // namespace capsulon

/*
 * Queues events in arrival order and folds them on the way in, by a rule chosen from the event's
 * name. Text pieces are held as plain strings while they wait, and become JSON again only when the
 * whole queue is taken.
 */
#include "app/pending_events.h"

#include "app/events.h"
#include "app/json.h"

#include <algorithm>
#include <utility>

namespace capsulon {
namespace {

// The text of a {"text": "…"} payload; nothing for any other payload.
std::optional<std::string> piece_text(const std::string& payload_json) {
    const Json payload = Json::parse(payload_json, nullptr, false);
    // Exactly one member is required, since joining keeps nothing but the text and would lose the
    // others.
    if (!payload.is_object() || payload.size() != 1 || !payload.contains("text") ||
        !payload["text"].is_string()) {
        return std::nullopt;
    }
    return payload["text"].get<std::string>();
}

} // namespace

EventFolding event_folding(std::string_view name) {
    if (name == event_name::media_thumbnail) {
        return EventFolding::latest_wins;
    }
    if (name == event_name::ai_token || name == event_name::ai_thinking_token) {
        return EventFolding::join_text;
    }
    return EventFolding::keep_each;
}

void PendingEvents::push(std::string name, std::string payload_json) {
    switch (event_folding(name)) {
    case EventFolding::latest_wins:
        // The newer one goes to the back: it is sent after what was emitted before it.
        std::erase_if(entries_, [&](const Entry& entry) { return entry.name == name; });
        break;
    case EventFolding::join_text:
        if (auto text = piece_text(payload_json)) {
            // Only the last entry is a candidate: a token, another event and a second token stay
            // three entries, which preserves their order.
            if (!entries_.empty() && entries_.back().name == name && entries_.back().text) {
                *entries_.back().text += *text;
                return;
            }
            entries_.push_back(Entry{std::move(name), {}, std::move(text)});
            return;
        }
        // A payload of another shape is queued unchanged, without text, so a later piece is not
        // joined to it.
        break;
    case EventFolding::keep_each:
        break;
    }
    entries_.push_back(Entry{std::move(name), std::move(payload_json), std::nullopt});
}

std::vector<QueuedEvent> PendingEvents::take_all() {
    std::vector<QueuedEvent> taken;
    taken.reserve(entries_.size());
    for (Entry& entry : entries_) {
        // Such an entry has an empty payload until now; it is built once here, however many pieces
        // were joined.
        if (entry.text) {
            entry.payload_json = to_json_text(Json{{"text", std::move(*entry.text)}});
        }
        taken.push_back(QueuedEvent{std::move(entry.name), std::move(entry.payload_json)});
    }
    entries_.clear();
    return taken;
}

} // namespace capsulon

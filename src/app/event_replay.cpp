/*
 * Remembers the latest payload of selected events, so that a page subscribing late can be brought
 * up to date. record picks the events worth keeping and drops those tied to a track that has gone
 * or been replaced; remember stamps each stored payload with a rising sequence number. replay_for
 * uses these numbers to return the events in the order they were last recorded. Events with other
 * names are ignored.
 */
#include "app/event_replay.h"

#include "app/events.h"

#include <algorithm>

namespace capsulon {

void EventReplay::record(std::string_view name, const std::string& payload_json) {
    if (name == event_name::privacy_usage || name == event_name::playback_state) {
        remember(name, payload_json);
    } else if (name == event_name::media_changed) {
        // A new track: the cover and the line of the one before are no longer shown.
        forget(event_name::media_thumbnail);
        // The playback state is kept across a track change; it is dropped when the track
        // disappears, in the "null" branch below.
        forget(event_name::lyric_update);
        remember(name, payload_json);
    } else if (name == event_name::media_thumbnail) {
        // A cover read that finishes after its track went away belongs to no track.
        if (latest_.contains(event_name::media_changed)) {
            remember(name, payload_json);
        }
    } else if (name == event_name::lyric_update) {
        // This compares the serialised text, so it matches a bare null and not an object whose
        // text field is null. Privacy usage does not depend on a track and stays remembered.
        if (payload_json == "null") {
            forget(event_name::media_changed);
            forget(event_name::media_thumbnail);
            forget(event_name::playback_state);
            forget(event_name::lyric_update);
        } else {
            remember(name, payload_json);
        }
    }
}

std::vector<RememberedEvent>
EventReplay::replay_for(std::string_view event,
                        const std::function<bool(std::string_view name)>& page_hears) const {
    const auto subscribed = latest_.find(event);
    // With nothing stored for the subscribed event the result is empty, even if other events are
    // remembered.
    if (subscribed == latest_.end()) {
        return {};
    }
    std::vector<std::pair<std::uint64_t, RememberedEvent>> ordered;
    ordered.push_back(
        {subscribed->second.sequence, {subscribed->first, subscribed->second.payload_json}});
    // Later events the page already hears are repeated, so that they again follow the one just
    // subscribed to. With playback_state at 3, media_changed at 4 and lyric_update at 6,
    // subscribing to media_changed yields it and then lyric_update, if heard; playback_state is
    // older and left out. The strict comparison keeps the subscribed event from appearing twice.
    for (const auto& [name, entry] : latest_) {
        if (entry.sequence > subscribed->second.sequence && page_hears(name)) {
            ordered.push_back({entry.sequence, {name, entry.payload_json}});
        }
    }
    // The loop above follows the map's order, not the recording order, so the sequence numbers
    // restore it; they are unique, so there are no ties.
    std::ranges::sort(ordered, {}, &std::pair<std::uint64_t, RememberedEvent>::first);
    std::vector<RememberedEvent> replay;
    replay.reserve(ordered.size());
    for (auto& [sequence, remembered] : ordered) {
        replay.push_back(std::move(remembered));
    }
    return replay;
}

void EventReplay::remember(std::string_view name, const std::string& payload_json) {
    const auto found = latest_.find(name);
    // An overwrite takes a new number too: an event stored at 2 and recorded again after 5 becomes
    // 6 and is replayed last.
    Entry entry{payload_json, next_sequence_++};
    if (found == latest_.end()) {
        latest_.emplace(std::string(name), std::move(entry));
    } else {
        found->second = std::move(entry);
    }
}

void EventReplay::forget(std::string_view name) {
    if (const auto found = latest_.find(name); found != latest_.end()) {
        latest_.erase(found);
    }
}

} // namespace capsulon

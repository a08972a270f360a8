/*
 * Keeps delivered events in order under one mutex, so that code under test can deliver from its
 * own threads while the test reads copies or waits for a count.
 */
#include "fakes/recording_event_sink.h"

namespace capsulon {

// GoogleTest finds this function by argument type, which requires it to be in the same namespace
// as RecordedEvent.
void PrintTo(const RecordedEvent& event, std::ostream* out) {
    *out << '{' << event.name << ", " << event.payload_json << '}';
}

void RecordingEventSink::deliver(const std::string& name, const std::string& payload_json) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({name, payload_json});
    }
    // Notifying after the lock is released lets a woken waiter take the mutex straight away.
    arrived_.notify_all();
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingEventSink::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(events_.size());
    for (const auto& event : events_) {
        out.push_back(event.name);
    }
    return out;
}

std::size_t RecordingEventSink::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

void RecordingEventSink::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

bool RecordingEventSink::wait_for_count(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts the events held now, so earlier deliveries count but those removed by clear don't.
    return arrived_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

} // namespace capsulon

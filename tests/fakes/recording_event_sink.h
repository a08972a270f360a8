#pragma once
// An event sink that keeps every delivered event, for tests. Thread-safe.
#include "platform/event_sink.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace capsulon {

struct RecordedEvent {
    std::string name;
    std::string payload_json;
    bool operator==(const RecordedEvent&) const = default;
};

// Shows an event as {name, payload} in test failure messages.
void PrintTo(const RecordedEvent& event, std::ostream* out);

class RecordingEventSink : public EventSink {
  public:
    void deliver(const std::string& name, const std::string& payload_json) override;

    std::vector<RecordedEvent> events() const;
    std::vector<std::string> names() const;
    std::size_t size() const;
    void clear();
    // Waits until at least `count` events have arrived; false on time-out.
    bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
};

} // namespace capsulon

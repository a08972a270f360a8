#pragma once
#include "app/pending_events.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace capsulon::linux_host {

// Hands native events to the pages at most once a frame, and only once the
// pages have run the scripts of the last batch: what arrives meanwhile waits
// here and folds (see PendingEvents), so a flooding source never piles work up
// in a page, whose input (a click on "stop") then always gets its turn.
class EventPacer {
  public:
    // Sends one event to the pages on the UI thread; every script it starts
    // goes with a hook from track_script().
    using Send = std::function<void(const QueuedEvent&)>;

    static constexpr std::chrono::milliseconds frame{16};
    // A page that has not finished a batch in this time is no longer waited for.
    static constexpr std::chrono::seconds give_up_waiting{5};

    // Construct and destroy on the UI thread.
    explicit EventPacer(Send send);
    ~EventPacer();
    EventPacer(const EventPacer&) = delete;
    EventPacer& operator=(const EventPacer&) = delete;

    // From any thread.
    void push(std::string name, std::string payload_json);

    // For webkit_web_view_evaluate_javascript of one event script: counts the
    // script as running until its callback comes. UI thread only.
    struct ScriptHook {
        GAsyncReadyCallback callback;
        void* data;
    };
    ScriptHook track_script();

    // The state that timers and script callbacks share, which may outlive the pacer.
    struct Flow;

  private:
    std::shared_ptr<Flow> flow_;
};

} // namespace capsulon::linux_host

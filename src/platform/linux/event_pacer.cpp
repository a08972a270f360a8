/*
 * Collects events pushed from any thread and sends them in batches on the UI thread. A push queues
 * its event and posts a flush unless one is already due; the flush sends the whole queue and
 * starts the frame timer, which flushes again. While scripts of the last batch still run, the
 * queue is held until their last callback or a timeout. Jobs, timers and callbacks each hold the
 * shared state and check `alive` before they touch the pacer's work.
 */
#include "platform/linux/event_pacer.h"

#include "platform/linux/ui_thread.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace capsulon::linux_host {

// Shared with the posted jobs, timers and script callbacks, which may outlive
// the pacer; `alive` tells them whether it is still there.
struct EventPacer::Flow {
    Send send;
    // A plain bool is enough: it is written by the destructor and read by callbacks, all on the UI
    // thread.
    bool alive = true;

    std::mutex mutex; // guards the two fields below; they are touched from any thread
    PendingEvents pending;
    // Stays true while a flush is held back, so later pushes post nothing: the frame timer, the
    // wait timer or the last script's callback will take their events.
    bool flush_posted = false;

    // UI thread only.
    int scripts_running = 0;
    std::uint64_t batch = 0; // scripts of older batches no longer count once given up on
    std::chrono::steady_clock::time_point batch_sent{};
    bool frame_timer = false;
    bool wait_timer = false;

    void flush(const std::shared_ptr<Flow>& self);
    void start_timer(const std::shared_ptr<Flow>& self, std::chrono::milliseconds delay,
                     bool& flag);
};

namespace {

// `flag` points into the Flow that `flow` keeps alive, so clearing it is valid even after the
// pacer is gone.
struct TimerData {
    std::shared_ptr<EventPacer::Flow> flow;
    bool* flag;
};

struct ScriptData {
    std::shared_ptr<EventPacer::Flow> flow;
    std::uint64_t batch;
};

} // namespace

void EventPacer::Flow::start_timer(const std::shared_ptr<Flow>& self,
                                   std::chrono::milliseconds delay, bool& flag) {
    if (flag) {
        return;
    }
    flag = true;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            // The flag is cleared before flush() runs; otherwise flush() would see frame_timer
            // still set and return without sending.
            auto* timer = static_cast<TimerData*>(data);
            *timer->flag = false;
            if (timer->flow->alive) {
                timer->flow->flush(timer->flow);
            }
            return G_SOURCE_REMOVE;
        },
        new TimerData{self, &flag}, [](gpointer data) { delete static_cast<TimerData*>(data); });
}

void EventPacer::Flow::flush(const std::shared_ptr<Flow>& self) {
    if (frame_timer) {
        return; // the frame's timer flushes
    }
    if (scripts_running > 0) {
        // A batch sent at 0 ms is looked at again at about 16 ms; the wait timer started then
        // fires at about 5016 ms, past the limit. One left from an earlier batch may fire sooner,
        // and is then started anew.
        if (std::chrono::steady_clock::now() - batch_sent < give_up_waiting) {
            // The last script's callback flushes; a page that never finishes is
            // given up on after a while.
            start_timer(self,
                        std::chrono::duration_cast<std::chrono::milliseconds>(give_up_waiting),
                        wait_timer);
            return;
        }
        scripts_running = 0;
        ++batch;
    }
    std::vector<QueuedEvent> events;
    {
        // Emptying the queue and clearing the flag under one lock means a later push posts its own
        // flush. Sending happens outside the lock, so a push from within `send` cannot deadlock.
        std::lock_guard lock(mutex);
        events = pending.take_all();
        flush_posted = false;
    }
    // No timer is started for an empty queue, so the pacer rests until the next push.
    if (events.empty()) {
        return;
    }
    batch_sent = std::chrono::steady_clock::now();
    for (const QueuedEvent& event : events) {
        send(event);
    }
    start_timer(self, frame, frame_timer);
}

EventPacer::EventPacer(Send send) : flow_(std::make_shared<Flow>()) {
    flow_->send = std::move(send);
}

EventPacer::~EventPacer() {
    flow_->alive = false;
}

void EventPacer::push(std::string name, std::string payload_json) {
    {
        std::lock_guard lock(flow_->mutex);
        flow_->pending.push(std::move(name), std::move(payload_json));
        if (flow_->flush_posted) {
            return;
        }
        flow_->flush_posted = true;
    }
    post_to_ui([flow = flow_] {
        if (flow->alive) {
            flow->flush(flow);
        }
    });
}

EventPacer::ScriptHook EventPacer::track_script() {
    // Counted before the script starts. The callback frees the ScriptData, so each hook must go to
    // exactly one evaluate call.
    ++flow_->scripts_running;
    return ScriptHook{[](GObject* source, GAsyncResult* result, gpointer data) {
                          const std::unique_ptr<ScriptData> script(static_cast<ScriptData*>(data));
                          // A failed script gives null here but still counts as finished.
                          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                                  WEBKIT_WEB_VIEW(source), result, nullptr)) {
                              g_object_unref(value);
                          }
                          Flow& flow = *script->flow;
                          if (!flow.alive || script->batch != flow.batch ||
                              flow.scripts_running == 0) {
                              return;
                          }
                          if (--flow.scripts_running == 0) {
                              flow.flush(script->flow);
                          }
                      },
                      new ScriptData{flow_, flow_->batch}};
}

} // namespace capsulon::linux_host

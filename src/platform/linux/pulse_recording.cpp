/*
 * Finds out whether another process records from an input device, and remembers the answer until
 * the server reports a change. Each question first takes in pending events, reconnects if the
 * connection is gone, and returns the stored answer unless changed_ is set. Otherwise it requests
 * the sources and the recording streams together and intersects the two sets once both have ended.
 * No thread runs the main loop in the background: callbacks fire just while a method here iterates
 * it, so changed_ and the search need no lock. One deadline covers connecting and listing.
 */
#include "platform/linux/pulse_recording.h"

#include "platform/linux/pulse_handles.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace capsulon {
namespace {

using pulse::Operation;

// What the two listings tell: the sources that are input devices, and the
// sources that other programs record from.
struct RecordingSearch {
    std::string own_pid = std::to_string(::getpid());
    // Both listings run at the same time and may end in either order; each takes one off, and 0
    // means both are in.
    int lists_open = 2;
    std::set<std::uint32_t> input_sources;
    std::set<std::uint32_t> recorded_sources;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& search = *static_cast<RecordingSearch*>(data);
    // The callback runs once per source and a last time with eol set: positive at the regular end,
    // negative on an error. Either way the listing is closed, so the waiting loop can finish.
    if (eol != 0 || info == nullptr) {
        --search.lists_open;
        return;
    }
    // A monitor plays back what a sink plays (a screen recorder's sound): no microphone.
    if (info->monitor_of_sink == PA_INVALID_INDEX) {
        search.input_sources.insert(info->index);
    }
}

void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto& search = *static_cast<RecordingSearch*>(data);
    if (eol != 0 || info == nullptr) {
        --search.lists_open;
        return;
    }
    // A stream that names no process id counts as another program's. The comparison is between
    // texts, as the property is a string.
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || search.own_pid != pid) {
        search.recorded_sources.insert(info->source);
    }
}

// Runs the loop once, waiting at most until the deadline; false when the time
// is up or the loop fails.
bool iterate_until(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline) {
    // Recomputed on each pass, so many small events cannot stretch the wait: with 1000 ms granted
    // and 400 ms used, the next poll waits at most 600000 microseconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    return pa_mainloop_prepare(loop, static_cast<int>(left.count())) >= 0 &&
           pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

} // namespace

PulseRecordingWatch::PulseRecordingWatch(std::string server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout) {}

void PulseRecordingWatch::on_change(pa_context*, pa_subscription_event_type_t, std::uint32_t,
                                    void* self) {
    static_cast<PulseRecordingWatch*>(self)->changed_ = true;
}

// The context goes before the loop it runs on. Setting changed_ voids the stored answer, since
// changes made while disconnected are never reported.
void PulseRecordingWatch::disconnect() {
    context_.reset();
    loop_.reset();
    changed_ = true;
}

// Expects context_ to be empty. On false a half-built connection may remain in the members, and
// the caller clears it with disconnect().
bool PulseRecordingWatch::connect(Deadline deadline) {
    loop_.reset(pa_mainloop_new());
    if (!loop_) {
        return false;
    }
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Capsulon"));
    // PA_CONTEXT_NOAUTOSPAWN keeps a mere question from starting a sound server that is not
    // running.
    if (!context_ || pa_context_connect(context_.get(), server_.empty() ? nullptr : server_.c_str(),
                                        PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_.get());
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || !iterate_until(loop_.get(), deadline)) {
            return false;
        }
    }
    // Asked before the first listing, so no change after it goes unreported.
    pa_context_set_subscribe_callback(context_.get(), &PulseRecordingWatch::on_change, this);
    const Operation subscribed(
        pa_context_subscribe(context_.get(),
                             static_cast<pa_subscription_mask_t>(
                                 PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                             nullptr, nullptr));
    // The subscription reports later changes, not the present state, so the first listing has to
    // be forced.
    changed_ = true;
    // Tells whether the request could be issued; the server's acknowledgement is not waited for.
    return subscribed != nullptr;
}

bool PulseRecordingWatch::recording_stream_exists() {
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    if (context_) {
        // Takes in what the server reported meanwhile, without waiting.
        while (pa_mainloop_iterate(loop_.get(), 0, nullptr) > 0) {
        }
        // A connection lost since the last question shows up here, after the pending events were
        // handled, and is replaced within the same question.
        if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
            disconnect();
        }
    }
    if (!context_ && !connect(deadline)) {
        disconnect();
        return false;
    }
    if (!changed_) {
        return answer_;
    }
    // Cleared first: a change reported while listing lists again next time.
    changed_ = false;
    const std::optional<bool> listed = list_recordings(deadline);
    // answer_ keeps its old value here, but disconnect() sets changed_, so it is not returned
    // before a new listing succeeds.
    if (!listed) {
        disconnect();
        return false;
    }
    answer_ = *listed;
    return answer_;
}

std::optional<bool> PulseRecordingWatch::list_recordings(Deadline deadline) {
    // The callbacks hold this local's address. Whoever gets nullopt must drop the connection
    // without iterating the loop again, as a late reply would write to a dead object.
    RecordingSearch search;
    const Operation sources(pa_context_get_source_info_list(context_.get(), on_source, &search));
    const Operation outputs(
        pa_context_get_source_output_info_list(context_.get(), on_source_output, &search));
    if (!sources || !outputs) {
        return std::nullopt;
    }
    while (search.lists_open > 0) {
        // A lost connection cancels its operations, and their callbacks then never bring
        // lists_open to 0; this check ends the wait early.
        const bool cancelled = pa_operation_get_state(sources.get()) == PA_OPERATION_CANCELLED ||
                               pa_operation_get_state(outputs.get()) == PA_OPERATION_CANCELLED;
        if (cancelled || !iterate_until(loop_.get(), deadline)) {
            return std::nullopt;
        }
    }
    // If source 1 is a microphone and source 2 a monitor, a foreign stream on 2 alone gives false
    // and one on 1 gives true.
    return std::any_of(search.recorded_sources.begin(), search.recorded_sources.end(),
                       [&](std::uint32_t source) { return search.input_sources.contains(source); });
}

} // namespace capsulon

#include "platform/linux/pulse_recording.h"

#include "platform/linux/pulse_handles.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <unistd.h>

#include <memory>

namespace capsulon {
namespace {

using pulse::ContextEnd;
using pulse::MainloopFree;
using pulse::OperationUnref;

struct StreamSearch {
    std::string own_pid = std::to_string(::getpid());
    bool done = false;
    bool found = false;
};

void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto& search = *static_cast<StreamSearch*>(data);
    if (eol != 0 || info == nullptr) {
        search.done = true;
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || search.own_pid != pid) {
        search.found = true;
    }
}

using Deadline = std::chrono::steady_clock::time_point;

// Runs the loop once, waiting at most until the deadline; false when the time
// is up or the loop fails.
bool iterate_until(pa_mainloop* loop, Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    return pa_mainloop_prepare(loop, static_cast<int>(left.count())) >= 0 &&
           pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

} // namespace

bool pulse_recording_stream_exists(const std::string& server, std::chrono::milliseconds timeout) {
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) {
        return false;
    }
    const std::unique_ptr<pa_context, ContextEnd> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Capsulon"));
    if (!context || pa_context_connect(context.get(), server.empty() ? nullptr : server.c_str(),
                                       PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || !iterate_until(loop.get(), deadline)) {
            return false;
        }
    }

    StreamSearch search;
    const std::unique_ptr<pa_operation, OperationUnref> listing(
        pa_context_get_source_output_info_list(context.get(), on_source_output, &search));
    if (!listing) {
        return false;
    }
    while (!search.done) {
        if (pa_operation_get_state(listing.get()) != PA_OPERATION_RUNNING ||
            !iterate_until(loop.get(), deadline)) {
            return false;
        }
    }
    return search.found;
}

} // namespace capsulon

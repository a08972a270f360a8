#include "platform/linux/pulse_recording.h"

#include "platform/linux/pulse_handles.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

namespace capsulon {
namespace {

using pulse::ContextEnd;
using pulse::MainloopFree;
using pulse::OperationUnref;

// What the two listings tell: the sources that are input devices, and the
// sources that other programs record from.
struct RecordingSearch {
    std::string own_pid = std::to_string(::getpid());
    int lists_open = 2;
    std::set<std::uint32_t> input_sources;
    std::set<std::uint32_t> recorded_sources;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& search = *static_cast<RecordingSearch*>(data);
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
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || search.own_pid != pid) {
        search.recorded_sources.insert(info->source);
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

    RecordingSearch search;
    const std::unique_ptr<pa_operation, OperationUnref> sources(
        pa_context_get_source_info_list(context.get(), on_source, &search));
    const std::unique_ptr<pa_operation, OperationUnref> outputs(
        pa_context_get_source_output_info_list(context.get(), on_source_output, &search));
    if (!sources || !outputs) {
        return false;
    }
    while (search.lists_open > 0) {
        const bool cancelled = pa_operation_get_state(sources.get()) == PA_OPERATION_CANCELLED ||
                               pa_operation_get_state(outputs.get()) == PA_OPERATION_CANCELLED;
        if (cancelled || !iterate_until(loop.get(), deadline)) {
            return false;
        }
    }
    return std::any_of(search.recorded_sources.begin(), search.recorded_sources.end(),
                       [&](std::uint32_t source) { return search.input_sources.contains(source); });
}

} // namespace capsulon

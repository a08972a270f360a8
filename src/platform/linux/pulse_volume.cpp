/*
 * Reads and sets the volume of the default playback device, opening a fresh server connection for
 * each command. Both commands go through default_sink(), which waits for the connection, asks for
 * the default sink's name and then for that sink's volume; set_level() adds a fourth step that
 * writes the new volume. Each request passes the address of a local result to a callback, and
 * run_until() turns the loop until the callback sets its done flag. All steps share the one
 * deadline fixed when the session is built. Failures come back as text.
 */
#include "platform/linux/pulse_volume.h"

#include "platform/linux/pulse_handles.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace capsulon {
namespace {

using pulse::ContextEnd;
using pulse::MainloopFree;
using pulse::OperationUnref;
using Operation = std::unique_ptr<pa_operation, OperationUnref>;
using Deadline = std::chrono::steady_clock::time_point;

// Filled by two requests in turn: the server info gives name, the sink info gives found and
// volume. done belongs to whichever request is running.
struct SinkFound {
    bool done = false;
    bool found = false;
    std::string name;
    pa_cvolume volume{};
};

struct Acknowledged {
    bool done = false;
    bool success = false;
};

// One connection to the sound server for the length of one command.
class PulseSession {
  public:
    PulseSession(const std::string& server, std::chrono::milliseconds timeout)
        : deadline_(std::chrono::steady_clock::now() + timeout), loop_(pa_mainloop_new()) {
        if (loop_) {
            context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Capsulon"));
        }
        if (context_) {
            // A constructor has no way to return the failure, so it is kept in connecting_ and
            // reported by wait_ready(), which must come before any request.
            connecting_ =
                pa_context_connect(context_.get(), server.empty() ? nullptr : server.c_str(),
                                   PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
    }

    // nullopt once ready, else the reason the connection failed.
    std::optional<std::string> wait_ready() {
        if (!context_) {
            return pa_strerror(PA_ERR_INTERNAL);
        }
        for (;;) {
            if (!connecting_) {
                return reason();
            }
            const pa_context_state_t state = pa_context_get_state(context_.get());
            if (state == PA_CONTEXT_READY) {
                return std::nullopt;
            }
            // Failed and terminated states are final, so waiting on would just use up the time.
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return reason();
            }
            if (!iterate()) {
                return pa_strerror(PA_ERR_TIMEOUT);
            }
        }
    }

    // Runs the loop until `done` is set; false on time-out or a failed operation.
    bool run_until(const Operation& operation, const bool& done) {
        // A null operation means the request was never issued, so its callback would never set
        // done.
        if (!operation) {
            return false;
        }
        // done refers to the flag in the caller's result object; it changes inside iterate(), when
        // the callback is dispatched.
        while (!done) {
            if (pa_operation_get_state(operation.get()) == PA_OPERATION_CANCELLED || !iterate()) {
                return false;
            }
        }
        return true;
    }

    // The server's reason for the last failure, or a time-out.
    std::string reason() const {
        const int error = context_ ? pa_context_errno(context_.get()) : PA_ERR_INTERNAL;
        // PA_OK would read as a success inside an error message, so it is replaced by the text for
        // an unknown error.
        return pa_strerror(error == PA_OK ? PA_ERR_UNKNOWN : error);
    }

    pa_context* context() const { return context_.get(); }

  private:
    bool iterate() {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline_ - std::chrono::steady_clock::now());
        // The time left shrinks over the whole session: if connecting took 300 ms of 1000, all
        // later requests together have 700.
        if (left.count() <= 0) {
            return false;
        }
        return pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) >= 0 &&
               pa_mainloop_poll(loop_.get()) >= 0 && pa_mainloop_dispatch(loop_.get()) >= 0;
    }

    Deadline deadline_;
    // Members are destroyed in reverse order, so the context ends before the loop it runs on. Keep
    // this order.
    std::unique_ptr<pa_mainloop, MainloopFree> loop_;
    std::unique_ptr<pa_context, ContextEnd> context_;
    bool connecting_ = false;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
    auto& sink = *static_cast<SinkFound*>(data);
    // Without a default sink the name stays empty, which default_sink() reports as a missing
    // playback device.
    if (info != nullptr && info->default_sink_name != nullptr) {
        sink.name = info->default_sink_name;
    }
    sink.done = true;
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& sink = *static_cast<SinkFound*>(data);
    // The sink arrives in one call and the end of the list in another. done waits for the end; an
    // unknown name gives the end alone and leaves found false.
    if (eol != 0 || info == nullptr) {
        sink.done = true;
        return;
    }
    sink.found = true;
    sink.volume = info->volume;
}

void on_success(pa_context*, int success, void* data) {
    auto& ack = *static_cast<Acknowledged*>(data);
    ack.success = success != 0;
    ack.done = true;
}

// The default sink with its volume, or the error text of the failing step.
std::variant<SinkFound, std::string> default_sink(PulseSession& session) {
    if (auto error = session.wait_ready()) {
        // The prefixes in these messages name Windows audio calls, none of which is made here;
        // they mark which step failed.
        return "CoCreateInstance failed: " + *error;
    }
    // The callbacks write to this local, so after a failed step the session must not be iterated
    // again: a late reply would reach a dead object.
    SinkFound sink;
    const Operation server(pa_context_get_server_info(session.context(), on_server_info, &sink));
    if (!session.run_until(server, sink.done)) {
        return "GetDefaultAudioEndpoint failed: " + session.reason();
    }
    if (sink.name.empty()) {
        return std::string("GetDefaultAudioEndpoint failed: no default playback device");
    }
    // Still true from the first request; without the reset run_until() would return at once,
    // before the sink's volume arrived.
    sink.done = false;
    const Operation info(pa_context_get_sink_info_by_name(session.context(), sink.name.c_str(),
                                                          on_sink_info, &sink));
    if (!session.run_until(info, sink.done) || !sink.found) {
        return "Activate IAudioEndpointVolume failed: " + session.reason();
    }
    return sink;
}

} // namespace

PulseMasterVolume::PulseMasterVolume(std::string server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout) {}

VolumeReading PulseMasterVolume::get_level() {
    PulseSession session(server_, timeout_);
    auto sink = default_sink(session);
    if (auto* error = std::get_if<std::string>(&sink)) {
        return std::move(*error);
    }
    const pa_cvolume& volume = std::get<SinkFound>(sink).volume;
    if (!pa_cvolume_valid(&volume)) {
        return std::string("GetMasterVolumeLevelScalar failed: invalid volume");
    }
    // The loudest channel stands for the whole device: channels at 32768 and 16384, with
    // PA_VOLUME_NORM at 65536, give 0.5. An amplified sink at 98304 gives 1.5, which is clamped to
    // 1.
    const double level =
        static_cast<double>(pa_cvolume_max(&volume)) / static_cast<double>(PA_VOLUME_NORM);
    return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

std::optional<std::string> PulseMasterVolume::set_level(float level) {
    // The current volume is read first even for a write, because the new one needs its channel
    // count and balance.
    PulseSession session(server_, timeout_);
    auto sink = default_sink(session);
    if (auto* error = std::get_if<std::string>(&sink)) {
        return std::move(*error);
    }
    SinkFound& found = std::get<SinkFound>(sink);
    if (!pa_cvolume_valid(&found.volume)) {
        return "SetMasterVolumeLevelScalar failed: invalid volume";
    }
    // A level of 0.5 becomes 32768. The clamp keeps the target between silence and PA_VOLUME_NORM,
    // so no level asked for amplifies beyond 100 percent.
    const auto target = static_cast<pa_volume_t>(
        std::lround(static_cast<double>(std::clamp(level, 0.0F, 1.0F)) * PA_VOLUME_NORM));
    pa_cvolume scaled = found.volume;
    // Silent channels hold no balance to keep, so all get the target. Otherwise scaling brings the
    // loudest channel to the target and the others along in proportion: 65536 and 32768 with
    // target 32768 become 32768 and 16384.
    if (pa_cvolume_max(&scaled) == PA_VOLUME_MUTED) {
        pa_cvolume_set(&scaled, scaled.channels, target);
    } else {
        pa_cvolume_scale(&scaled, target);
    }
    Acknowledged ack;
    const Operation change(pa_context_set_sink_volume_by_name(session.context(), found.name.c_str(),
                                                              &scaled, on_success, &ack));
    // done says that the server replied, success that it accepted the change; both are needed
    // before reporting no error.
    if (!session.run_until(change, ack.done) || !ack.success) {
        return "SetMasterVolumeLevelScalar failed: " + session.reason();
    }
    return std::nullopt;
}

} // namespace capsulon

#pragma once
// Whether another program records from an input device of the sound server.
#include "platform/linux/pulse_handles.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace capsulon {

inline constexpr std::chrono::milliseconds pulse_query_timeout{1000};

// One connection to the sound server (`server` as libpulse names one, empty
// for the default), kept between questions. The answer is whether a stream of
// a process other than this one records from a source that is no monitor of a
// sink: a recording of what the speakers play is not a microphone. The server
// is listed again only after it reported a change of its sources or recording
// streams, so a steady state costs one look at the connection per question.
// No server, a refused or broken connection, or no answer within `timeout`:
// false, and the next question connects again. One thread at a time asks.
class PulseRecordingWatch {
  public:
    explicit PulseRecordingWatch(std::string server = {},
                                 std::chrono::milliseconds timeout = pulse_query_timeout);
    PulseRecordingWatch(const PulseRecordingWatch&) = delete;
    PulseRecordingWatch& operator=(const PulseRecordingWatch&) = delete;

    bool recording_stream_exists();

  private:
    using Deadline = std::chrono::steady_clock::time_point;
    bool connect(Deadline deadline);
    void disconnect();
    // Whether a recording from an input device is listed; nullopt when the
    // server did not answer in time.
    std::optional<bool> list_recordings(Deadline deadline);
    static void on_change(pa_context* context, pa_subscription_event_type_t type,
                          std::uint32_t index, void* self);

    std::string server_;
    std::chrono::milliseconds timeout_;
    pulse::Mainloop loop_;
    pulse::Context context_; // after loop_, which it runs on
    bool changed_ = true;    // the server reported a change since the last listing
    bool answer_ = false;
};

} // namespace capsulon

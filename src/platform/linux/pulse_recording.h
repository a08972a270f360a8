#pragma once
// Whether another program records from an input device of the sound server.
#include <chrono>
#include <string>

namespace capsulon {

inline constexpr std::chrono::milliseconds pulse_query_timeout{1000};

// Connects to the sound server (`server` as libpulse names one, empty for the
// default), lists its sources and its recording streams (source outputs) and
// answers whether a stream of a process other than this one records from a
// source that is no monitor of a sink: a recording of what the speakers play
// is not a microphone. No server, a refused connection or no answer within
// `timeout`: false.
bool pulse_recording_stream_exists(const std::string& server = {},
                                   std::chrono::milliseconds timeout = pulse_query_timeout);

} // namespace capsulon

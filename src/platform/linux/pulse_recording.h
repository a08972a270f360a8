#pragma once
// Whether the sound server has a recording stream of another program.
#include <chrono>
#include <string>

namespace capsulon {

inline constexpr std::chrono::milliseconds pulse_query_timeout{1000};

// Connects to the sound server (`server` as libpulse names one, empty for the
// default), lists its recording streams (source outputs) and answers whether
// one belongs to a process other than this one. No server, a refused
// connection or no answer within `timeout`: false.
bool pulse_recording_stream_exists(const std::string& server = {},
                                   std::chrono::milliseconds timeout = pulse_query_timeout);

} // namespace capsulon

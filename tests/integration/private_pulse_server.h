#pragma once
// A private PulseAudio sound server for tests, and recordings on it made by the
// real recording tool.
#include "fakes/temp_folder.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// A program started for a test, ended (and waited for) with its scope.
class RunningProgram {
  public:
    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

  private:
    GSubprocess* process_ = nullptr;
};

// pulseaudio with a null sink "null" (whose monitor source is "null.monitor",
// what a screen recorder records) and a null source "mic" (an input device).
// The constructor returns once the server answers; throws when it does not.
class PrivatePulseServer {
  public:
    PrivatePulseServer();
    std::string address() const { return address_; }
    // Records from the source with parecord; returns once the server lists the
    // recording, throws when it never does.
    std::unique_ptr<RunningProgram> record_from(const std::string& source) const;
    // How many connections of programs that call themselves `application` the server has.
    std::size_t clients_of(const std::string& application) const;

  private:
    std::vector<std::string> environment() const;
    std::vector<std::string> server_environment() const;
    // The lines pactl prints for the arguments; nullopt when it fails.
    std::optional<std::vector<std::string>> pactl(const std::vector<std::string>& arguments) const;

    TempFolder folder_;
    std::string address_;
    std::unique_ptr<RunningProgram> server_;
};

} // namespace capsulon

#pragma once
// A process launcher that records what it was asked to start, for tests.
#include "platform/process_launcher.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace capsulon {

class RecordingProcessLauncher final : public ProcessLauncher {
  public:
    std::optional<std::string> start_detached(const std::vector<std::string>& argv) override;

    // Every argument vector asked for, in order (also the failed ones).
    std::vector<std::vector<std::string>> started() const;
    // From now on every start fails with this text.
    void fail_with(std::string error);

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> started_;
    std::optional<std::string> failure_;
};

} // namespace capsulon

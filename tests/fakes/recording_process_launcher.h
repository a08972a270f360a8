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
    struct DesktopStart {
        std::string entry_text;
        std::string address;
        bool operator==(const DesktopStart&) const = default;
    };

    std::optional<std::string> start_detached(const std::vector<std::string>& argv) override;
    std::optional<DesktopEntryFailure> start_desktop_entry(const std::string& entry_text,
                                                           const std::string& address) override;

    // Every argument vector asked for, in order (also the failed ones).
    std::vector<std::vector<std::string>> started() const;
    // Every desktop entry asked for, in order (also the failed ones).
    std::vector<DesktopStart> desktop_starts() const;
    // From now on every start fails with this text.
    void fail_with(std::string error);
    // From now on every desktop entry start fails so.
    void fail_desktop_with(DesktopEntryFailure failure);

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> started_;
    std::vector<DesktopStart> desktop_starts_;
    std::optional<std::string> failure_;
    std::optional<DesktopEntryFailure> desktop_failure_;
};

} // namespace capsulon

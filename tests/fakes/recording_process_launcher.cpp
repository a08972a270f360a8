/*
 * Starts nothing: each request is stored and answered with the failure set for its kind, or with
 * an empty optional, meaning success, when none is set.
 */
#include "fakes/recording_process_launcher.h"

namespace capsulon {

std::optional<std::string>
RecordingProcessLauncher::start_detached(const std::vector<std::string>& argv) {
    std::lock_guard lock(mutex_);
    // Recorded before the result is returned, so a test can see what was attempted even when the
    // start is made to fail.
    started_.push_back(argv);
    return failure_;
}

std::optional<DesktopEntryFailure>
RecordingProcessLauncher::start_desktop_entry(const std::string& entry_text,
                                              const std::string& address) {
    std::lock_guard lock(mutex_);
    desktop_starts_.push_back({entry_text, address});
    return desktop_failure_;
}

std::vector<std::vector<std::string>> RecordingProcessLauncher::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::vector<RecordingProcessLauncher::DesktopStart>
RecordingProcessLauncher::desktop_starts() const {
    std::lock_guard lock(mutex_);
    return desktop_starts_;
}

void RecordingProcessLauncher::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    // The failure stays in force for later calls, as nothing resets it. It leaves desktop entry
    // starts alone, which have their own failure.
    failure_ = std::move(error);
}

void RecordingProcessLauncher::fail_desktop_with(DesktopEntryFailure failure) {
    std::lock_guard lock(mutex_);
    desktop_failure_ = std::move(failure);
}

} // namespace capsulon

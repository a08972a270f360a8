#include "fakes/recording_process_launcher.h"

namespace capsulon {

std::optional<std::string>
RecordingProcessLauncher::start_detached(const std::vector<std::string>& argv) {
    std::lock_guard lock(mutex_);
    started_.push_back(argv);
    return failure_;
}

std::vector<std::vector<std::string>> RecordingProcessLauncher::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void RecordingProcessLauncher::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

} // namespace capsulon

/*
 * Keeps the windows and the records of settings calls, exit codes and UI tasks under one mutex, so
 * the test and the tested code may call from different threads. A test puts windows in with
 * add_window, the tested code finds them by label, and the records come back as copies. exit only
 * notes its code, so the process goes on.
 */
#include "fakes/fake_app_handle.h"

namespace capsulon {

std::shared_ptr<WindowHandle> FakeAppHandle::window(const std::string& label) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) {
        return nullptr;
    }
    return it->second;
}

void FakeAppHandle::open_settings() {
    std::lock_guard lock(mutex_);
    ++open_settings_count_;
}

void FakeAppHandle::exit(int code) {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
}

void FakeAppHandle::run_on_ui(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++ui_task_count_;
    }
    task(); // outside the lock: the task may use this handle
}

std::shared_ptr<FakeWindow> FakeAppHandle::add_window(const std::string& label,
                                                      LogicalRect bounds) {
    auto window = std::make_shared<FakeWindow>(label, bounds);
    std::lock_guard lock(mutex_);
    // A label added twice maps to the newer window; the older one lives on only for those who
    // still hold its pointer.
    windows_[label] = window;
    return window;
}

void FakeAppHandle::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

int FakeAppHandle::open_settings_count() const {
    std::lock_guard lock(mutex_);
    return open_settings_count_;
}

std::vector<int> FakeAppHandle::exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
}

int FakeAppHandle::ui_task_count() const {
    std::lock_guard lock(mutex_);
    return ui_task_count_;
}

} // namespace capsulon
